#pragma once
// Writers of the interprocedural lists that follow ByRef write-backs and
// run-time errors across calls: each prints one list of the analysis
// result, record by record, into the open value of `w`.

#include "json_writer.h"
#include "report.h"

// "interprocedural_byref_write_paths" (roles "byref_caller"/"byref_callee"),
// "interprocedural_byref_value_paths" ("byref_value_caller"/
// "byref_value_callee") and "interprocedural_error_paths" ("error_caller"/
// "error_callee"); the parameter as "parameter_{record}" in the redacted
// form.
void write_interprocedural_byref_write_paths(JsonWriter& w, const AnalysisDocumentContext& context);
void write_interprocedural_byref_value_paths(JsonWriter& w, const AnalysisDocumentContext& context);
void write_interprocedural_error_paths(JsonWriter& w, const AnalysisDocumentContext& context);
