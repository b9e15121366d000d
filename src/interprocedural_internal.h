#pragma once
// What the interprocedural passes share inside their concern: the step
// budget every pass counts against (the path passes' StepCounter), and the
// data-flow path occurrences of each candidate. Included only by
// interprocedural*.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "path_facts.h"

namespace interprocedural {

// Each pass's budget is a StepCounter of its own, from zero steps.
using StepBudget = StepCounter;

// The data-flow path records of each candidate, in list order: the
// positions in the data-flow path list, grouped by data-flow id.
struct Occurrences {
  std::vector<uint64_t> offsets;    // per candidate, into `positions`; one more at the end
  std::vector<uint64_t> positions;  // into the data-flow path list

  std::span<const uint64_t> of(uint64_t data_flow_id) const {
    if (data_flow_id + 1 >= offsets.size()) return {};
    return std::span<const uint64_t>(positions)
        .subspan(offsets[data_flow_id], offsets[data_flow_id + 1] - offsets[data_flow_id]);
  }
};

// One step per data-flow path; absent when the budget runs out first. A
// record whose id names no candidate is counted and left out.
inline std::optional<Occurrences> index_occurrences(std::span<const DataFlowPath> records,
                                                    size_t candidate_count, StepBudget& steps) {
  Occurrences index;
  index.offsets.assign(candidate_count + 1, 0);
  for (const DataFlowPath& record : records) {
    if (!steps.take()) return std::nullopt;
    if (record.data_flow_id < candidate_count) ++index.offsets[record.data_flow_id + 1];
  }
  for (size_t i = 0; i < candidate_count; ++i) index.offsets[i + 1] += index.offsets[i];
  index.positions.resize(index.offsets[candidate_count]);
  std::vector<uint64_t> fill(index.offsets.begin(), index.offsets.end() - 1);
  for (size_t i = 0; i < records.size(); ++i) {
    const uint64_t id = records[i].data_flow_id;
    if (id < candidate_count) index.positions[fill[id]++] = i;
  }
  return index;
}

}  // namespace interprocedural
