"""Code that compiles in the VBA editor, in the shapes real projects write it,
gets no false finding from the type and declaration checks; each case sits
beside a near neighbour that is still reported."""

import pytest

from source_units import analyze, unit


def findings(document):
    return [(d["code"], d["severity"], d["source"], d["line"]) for d in document["diagnostics"]]


def facts(document):
    return [(f["target"], f["target_type"], f["value_type"], f["status"], f["line"])
            for f in document["type_facts"]]


def module(*lines):
    return unit("Module1.bas", *lines)


# A class whose default member takes an index, and a class that hands one out
# through a parameterless Property Get.
SUB_M = unit("SubM.cls",
             "Public Property Get Item(ByVal i As Variant) As String",
             "Attribute Item.VB_UserMemId = 0",
             "End Property")
MT = unit("Mt.cls", "Public Property Get Subs() As SubM", "End Property")

DEFAULT_VALUE_GET = ["Public Property Get Value() As String",
                     "Attribute Value.VB_UserMemId = 0",
                     "End Property"]
FRIEND_LET = ["Friend Property Let Value(ByVal p As String)", "End Property"]

CASES = {
    # Arguments after a parameterless Get go to the default member of the
    # class it returns: 'm.Subs(0)' is 'm.Subs.Item(0)', a String.
    "arguments_to_the_default_member_of_a_returned_class": (
        [SUB_M, MT, module("Sub P(ByVal t As String)", "End Sub",
                           "Sub S()",
                           "Dim m As Mt, s As String, c As SubM, o As SubM",
                           "s = m.Subs(0)",
                           "P m.Subs(0)",
                           "s = c(0)",
                           "Set o = m.Subs",
                           "End Sub")],
        [],
        [("s", "String", "String", "compatible", 6),
         ("s", "String", "String", "compatible", 8),
         ("o", "SubM", "SubM", "compatible", 9)]),
    # The member id is the Get's: a Friend Let beside it, in either order.
    "friend_let_after_a_public_default_get": (
        [unit("C.cls", *DEFAULT_VALUE_GET, *FRIEND_LET)], [], []),
    "friend_let_before_a_public_default_get": (
        [unit("C.cls", *FRIEND_LET, *DEFAULT_VALUE_GET)], [], []),
    "a_private_default_get_is_still_reported": (
        [unit("C.cls", "Private Property Get Value() As String",
              "Attribute Value.VB_UserMemId = 0", "End Property", *FRIEND_LET)],
        [("VBA2100", "error", "C.cls", 6)], []),
    # Enum members of a referenced library, however they are qualified.
    "library_qualified_enum_member_defaults": (
        [module("Sub S(Optional ByVal c As VBA.VbMsgBoxStyle = "
                "VBA.VbMsgBoxStyle.vbExclamation, "
                "Optional ByVal d As VbMsgBoxStyle = VbMsgBoxStyle.vbExclamation, "
                "Optional ByVal e As Long = VBA.vbExclamation, "
                "Optional ByVal f As Long = vbExclamation)",
                "End Sub")],
        [("VBA2003", "warning", "Module1.bas", 2), ("VBA2003", "warning", "Module1.bas", 2)],
        []),
    "a_dotted_default_through_a_parameter_is_not_constant": (
        [module("Sub S(p As Object, Optional ByVal c As Long = p.a.b)", "End Sub")],
        [("VBA2133", "error", "Module1.bas", 2)], []),
    # An array Property Let pairs with an array Property Get; the shapes must
    # agree as well as the element types.
    "array_property_let_beside_an_array_get": (
        [unit("C.cls", "Public Property Get D() As String()", "End Property",
              "Public Property Let D(v() As String)", "End Property")],
        [], []),
    "array_property_let_beside_a_scalar_get": (
        [unit("C.cls", "Public Property Get D() As Variant", "End Property",
              "Public Property Let D(v() As Variant)", "End Property")],
        [("VBA2078", "error", "C.cls", 8)], []),
    # A String goes into a dynamic Byte array as its bytes; a fixed-size
    # array cannot be assigned; a numeric scalar still can raise error 13.
    "strings_into_a_dynamic_byte_array": (
        [module("Sub S()", "Dim b() As Byte", 'b = ""', 'b = "abc"', "End Sub")],
        [],
        [("b", "Byte", "String", "implicit_or_host_conversion_possible", 4),
         ("b", "Byte", "String", "implicit_or_host_conversion_possible", 5)]),
    "a_string_into_a_fixed_byte_array_or_a_long": (
        [module("Sub S()", "Dim f(3) As Byte, n As Long", 'f = "abc"', 'n = "abc"',
                "End Sub")],
        [("VBA2135", "warning", "Module1.bas", 5), ("VBA2130", "error", "Module1.bas", 4)],
        [("f", "Byte", "String", "invalid_array_let_coercion", 4),
         ("n", "Long", "String", "string_literal_numeric_coercion_runtime_error_13", 5)]),
    # A member of an Object is the host's, whatever a same-named variable of
    # the project is; the bare name is that variable.
    "a_host_member_named_like_a_public_variable": (
        [module("Public Name As Long", "Sub S()", "Dim p As Object", 'p.Name = "x"',
                'Name = "x"', "End Sub")],
        [("VBA2135", "warning", "Module1.bas", 6)],
        [("p.Name", None, "String", "target_type_unresolved", 5),
         ("Name", "Long", "String", "string_literal_numeric_coercion_runtime_error_13", 6)]),
    # Inside Function Index the bare name is its result, not the array
    # member of the user type of the same name.
    "a_function_result_named_like_a_user_type_member": (
        [unit("C.cls", "Private Type T", "Index(0 To 3) As Long", "End Type",
              "Public Function Index(ByVal k As Long) As Long", "Index = -1", "End Function")],
        [],
        [("Index", "Long", "Integer", "numeric_conversion_possible", 10)]),
}


@pytest.mark.parametrize("units, expected_findings, expected_facts", CASES.values(),
                         ids=CASES.keys())
def test_real_code(units, expected_findings, expected_facts):
    document = analyze(units)
    assert findings(document) == expected_findings
    assert facts(document) == expected_facts
