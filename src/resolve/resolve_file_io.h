#pragma once
// The values VBA's file statements move: Get, Input # and Line Input # read
// from an open file into variables, Put, Print # and Write # write values
// out. One statement, read from the module's tokens at its keyword, becomes
// data-flow records: one "file_read_candidate" per variable read into, or
// one "file_write_candidate" with the names its items read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_tokens.h"

// The statement whose keyword is token `keyword` (its identifier_key is
// `keyword_key`: get, put, input, print, write, or line before input).
// Only a keyword that opens its line counts; a malformed statement gives
// nothing.
void collect_file_io_flows(const ModuleTokens& tokens, size_t keyword, std::string_view keyword_key,
                           const std::string& module, const std::optional<std::string>& procedure,
                           const SourceSpan& keyword_span, std::vector<DataFlowCandidate>& out);
