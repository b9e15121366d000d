"""Syntax that real projects compile: statements whose call arguments hold a
comparison, blocks broken inside one #If branch, nesting past the limit, and
LongLong literals before word operators."""

import collections
import json
import sys

import pytest

from vba_vantrel import _native


def analyze(text):
    return json.loads(_native.analyze_sources_json([("Module1.bas", text.replace("\n", "\r\n"))]))


def codes(document):
    return collections.Counter(d["code"] for d in document["diagnostics"])


def top_statements(document, procedure=0):
    return [(s["kind"], s["expression"])
            for s in document["modules"][0]["procedures"][procedure]["statements"]]


@pytest.mark.parametrize("line, kind", [
    ('Debug.Assert ck.Name = "x"', "call_or_expression"),
    ("MsgBox ck.Size = 5", "call_or_expression"),
    ("Debug.Print c.Count = Nothing", "call"),
    ("AssertIsTrue v1.Count = 2, \"count\"", "call_or_expression"),
])
def test_comparison_in_call_arguments_is_no_assignment(line, kind):
    document = analyze(f"Sub S()\nDim ck As Object, c As Collection\n{line}\nck.Size = 5\nEnd Sub\n")
    assert top_statements(document)[1] == (kind, line)
    # Only the real assignment after it makes a type fact.
    assert [(f["target"], f["line"]) for f in document["type_facts"]] == [("ck.Size", 4)]
    assert not {"VBA2128", "VBA2135"} & set(codes(document))


def test_block_broken_in_one_alternative_ends_with_it():
    document = analyze(
        "Function F()\n#If Mac Then\nOn Error GoTo H\nWhile a\nx = 1\nLoop\nH:\ny = 1\n"
        "#Else\nOn Error GoTo H\nx = 2\nH:\ny = 2\n#End If\nEnd Function\n")
    found = codes(document)
    assert not {"VBA1002", "VBA1005", "VBA1006", "VBA2041"} & set(found)
    assert found["VBA1023"] == 1
    procedures = document["modules"][0]["procedures"]
    assert [p["name"] for p in procedures] == ["F"]
    assert top_statements(document) == [
        ("on_error", "On Error GoTo H"), ("while", "While a"), ("on_error", "On Error GoTo H"),
        ("assignment", "x = 2"), ("label", "H:"), ("assignment", "y = 2")]
    # The flow graph runs through the #Else code to the exit.
    graph = document["control_flow"][0]
    targets = collections.defaultdict(set)
    for edge in graph["edges"]:
        targets[edge["from"]].add(edge["to"])
    reached, todo = {graph["entry"]}, [graph["entry"]]
    while todo:
        for node in targets[todo.pop()] - reached:
            reached.add(node)
            todo.append(node)
    labels = {n["id"]: n["label"] for n in graph["nodes"]}
    assert graph["exit"] in reached
    assert {"x = 2", "y = 2"} <= {labels[n] for n in reached}


def test_paired_loops_past_the_nesting_limit_give_one_finding():
    count = 600
    lines = ["Sub S()", *(f"For i{k} = 1 To 2" for k in range(1, count + 1)),
             *(f"Next i{k}" for k in range(count, 0, -1)), "End Sub"]
    text = _native.analyze_sources_json([("Module1.bas", "\r\n".join(lines) + "\r\n")])
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, 20 * count))
    try:
        document = json.loads(text)
    finally:
        sys.setrecursionlimit(limit)
    assert codes(document) == {"VBA1010": 1}


@pytest.mark.parametrize("value", ["5^ Mod 1", "5^ And 1", "5^ * 1", "(5^) Mod 1"])
def test_longlong_literal_before_an_operator(value):
    document = analyze(f"Sub S()\nDim x As Variant\nx = {value}\nEnd Sub\n")
    assert [(f["target"], f["value_type"]) for f in document["type_facts"]] == [("x", "LongLong")]
    assert [c["value_expression"] for c in document["data_flow_candidates"]] == [value]
