#pragma once
// The key by which a jump target finds its label. Every place that matches a
// GoTo, GoSub, On...GoTo, On Error GoTo or Resume target against the labels of
// a procedure uses this one key, so all of them agree on which label a target
// names.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "syntax/parser.h"

// "line:" and the digits without leading zeros ("line:0" for zeros only)
// when the text, trimmed of Unicode white space and of all trailing ":",
// is only ASCII digits; else "name:" and the text with its trailing
// type-declaration characters removed and A to Z lower-cased (inner white
// space and other characters stay). Digit strings of any length keep all
// their digits.
std::string label_key(std::string_view text);

// The label keys of one procedure.
using LabelKeySet = std::unordered_set<std::string>;

// Adds the label_key of every "label" statement with a text, anywhere in the
// tree (visit_statements_preorder), to `keys`.
void collect_label_keys(const std::vector<Statement>& statements, LabelKeySet& keys);
