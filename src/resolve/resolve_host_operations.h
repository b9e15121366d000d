#pragma once
// Host operations seen in a module's tokens. Every record here is a
// candidate: nothing is executed, and each says host_dependent.
//
// - The callee of an unqualified call (or the event of a RaiseEvent) whose
//   name is a VBA statement or function that touches files, the file
//   system, processes, automation objects, the environment or legacy macros
//   becomes a host-operation record; the file statements also record their
//   file reads and writes.
// - With the Excel host, a bare name or callee that is a range or list
//   property of Excel (Range, Cells, Value, ListObjects ...) reads or writes
//   workbook data (unless the project declares the name where it stands);
//   a name written in square brackets ([A1], [Sheet1!B2]) is
//   evaluated by Excel.
// - Every IIf gets the note that both of its results are evaluated.
//
// Per token the order is: the call's own records (made before these steps),
// host operation, range access, IIf note.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/diagnostic.h"
#include "resolve/resolve.h"
#include "resolve/resolve_bare_names.h"
#include "resolve/resolve_tokens.h"
#include "syntax/parser_module.h"

// The steps after an unqualified call or RaiseEvent target at token `i`
// has been recorded: the host-operation table, the Excel range access and
// the IIf note. `procedure` is the position of the procedure holding the
// token, absent at module level.
void record_call_host_steps(const BareNameContext& context, size_t i,
                            std::optional<size_t> procedure);

// The steps after a bare-name reference at token `i`: the Excel range
// access and the IIf note.
void record_name_host_steps(const BareNameContext& context, size_t i,
                            std::optional<size_t> procedure);

// A name written in square brackets at token `i`: with the Excel host,
// inside a procedure and not after "!", one "excel_evaluate_candidate".
// VBA binds a bracketed name that the project declares (an Enum member
// named [_First], a variable) and the enumerator member [_NewEnum] of a
// collection itself; Excel never sees those.
void record_excel_evaluation(const BareNameContext& context, size_t i,
                             std::optional<size_t> procedure);
