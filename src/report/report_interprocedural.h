#pragma once
// The writers of the interprocedural lists of function results, ByRef
// write-backs and run-time errors across calls: each prints one whole list
// of the analysis result, record by record, into the open value of `w` (the
// bench times them one by one).

#include "report/json_writer.h"
#include "report/report.h"

// "interprocedural_return_paths": one compact object per return path.
void write_interprocedural_return_paths(JsonWriter& w, const AnalysisDocumentContext& context);
// "interprocedural_return_compositions": one compact object per
// composition, its chain lists one entry per return path of the chain (and
// one for the outer caller).
void write_interprocedural_return_compositions(JsonWriter& w,
                                               const AnalysisDocumentContext& context);
// "interprocedural_byref_write_paths" (roles "byref_caller"/"byref_callee"),
// "interprocedural_byref_value_paths" ("byref_value_caller"/
// "byref_value_callee") and "interprocedural_error_paths" ("error_caller"/
// "error_callee"); the parameter as "parameter_{record}" in the redacted
// form.
void write_interprocedural_byref_write_paths(JsonWriter& w, const AnalysisDocumentContext& context);
void write_interprocedural_byref_value_paths(JsonWriter& w, const AnalysisDocumentContext& context);
void write_interprocedural_error_paths(JsonWriter& w, const AnalysisDocumentContext& context);

// The module and procedure of one side of a record under their two keys,
// redacted as the document is.
void write_procedure_side(JsonWriter& w, const AnalysisDocumentContext& context,
                          std::string_view module_key, std::string_view procedure_key,
                          std::string_view module, std::string_view procedure);
