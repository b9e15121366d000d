#pragma once
// The writers of the interprocedural lists of function results, each of
// which prints one whole list (the bench times them one by one).

#include "json_writer.h"
#include "report.h"

// "interprocedural_return_paths": one compact object per return path.
void write_interprocedural_return_paths(JsonWriter& w, const AnalysisDocumentContext& context);
// "interprocedural_return_compositions": one compact object per
// composition, its chain lists one entry per return path of the chain (and
// one for the outer caller).
void write_interprocedural_return_compositions(JsonWriter& w,
                                               const AnalysisDocumentContext& context);
