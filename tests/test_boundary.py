"""The Python boundary of vba_vantrel._native: module contents, argument
extraction, argument conversion and the errors a call can raise."""

import inspect
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import vba_vantrel
from vba_vantrel import _native

UNRECOGNIZED = (
    "inspection failed: unrecognized macro container format "
    "(expected ZIP or CFB/OLE header)"
)
NOT_BYTES = "expected bytes, bytearray, or path string/PathLike as input"

ZIP = b"PK\x03\x04"
CFB = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
MODULE = ("Module1.bas", 'Attribute VB_Name = "Module1"\nSub A()\nEnd Sub\n')

ALL = [
    "inspect_macro_file_json",
    "inspect_macro_file_markdown",
    "inspect_macro_file_sarif",
    "analyze_sources_json",
    "version",
]

INSPECT_FUNCTIONS = [
    _native.inspect_macro_file_json,
    _native.inspect_macro_file_sarif,
    _native.inspect_macro_file_markdown,
]


def test_version():
    assert _native.version() == "0.1.0"
    assert vba_vantrel.__version__ == "0.1.0"
    with pytest.raises(TypeError):
        _native.version(1)


def test_module_lists_its_functions_in_order():
    assert _native.__all__ == ALL
    assert vba_vantrel.__all__ == ALL
    assert _native.__doc__ == ""
    for name in ALL:
        function = getattr(_native, name)
        assert function.__name__ == name
        assert function.__module__ == "vba_vantrel._native"
        assert getattr(vba_vantrel, name) is function


@pytest.mark.parametrize(
    "name, signature",
    [
        ("inspect_macro_file_json", "(data, include_source=True)"),
        ("inspect_macro_file_markdown", "(data)"),
        ("inspect_macro_file_sarif", '(data, file_uri="macro_container")'),
        ("analyze_sources_json", "(sources, include_source=True)"),
        ("version", "()"),
    ],
)
def test_text_signatures(name, signature):
    function = getattr(_native, name)
    assert function.__text_signature__ == signature
    # Nothing follows the signature in the docstring.
    assert function.__doc__ is None
    inspect.signature(function)


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: _native.analyze_sources_json(),
            "analyze_sources_json() missing 1 required positional argument: 'sources'",
        ),
        (
            lambda: _native.inspect_macro_file_json(include_source=True),
            "inspect_macro_file_json() missing 1 required positional argument: 'data'",
        ),
        (
            lambda: _native.inspect_macro_file_sarif(file_uri="x"),
            "inspect_macro_file_sarif() missing 1 required positional argument: 'data'",
        ),
        (
            lambda: _native.analyze_sources_json([MODULE], source=False),
            "analyze_sources_json() got an unexpected keyword argument 'source'",
        ),
        (
            lambda: _native.inspect_macro_file_markdown(b"", include_source=True),
            "inspect_macro_file_markdown() got an unexpected keyword argument 'include_source'",
        ),
        (
            lambda: _native.inspect_macro_file_json(b"", data=b""),
            "inspect_macro_file_json() got multiple values for argument 'data'",
        ),
        (
            lambda: _native.inspect_macro_file_sarif(b"", "uri", file_uri="uri"),
            "inspect_macro_file_sarif() got multiple values for argument 'file_uri'",
        ),
        (
            lambda: _native.analyze_sources_json([MODULE], True, 3),
            "analyze_sources_json() takes from 1 to 2 positional arguments but 3 were given",
        ),
        (
            lambda: _native.inspect_macro_file_markdown(b"", b""),
            "inspect_macro_file_markdown() takes 1 positional arguments but 2 were given",
        ),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_every_parameter_may_be_passed_by_name():
    with pytest.raises(ValueError, match="^analysis failed: at least one"):
        _native.analyze_sources_json(include_source=False, sources=[])
    for function, extra in [
        (_native.inspect_macro_file_json, {"include_source": False}),
        (_native.inspect_macro_file_sarif, {"file_uri": "a.xlsm"}),
        (_native.inspect_macro_file_markdown, {}),
    ]:
        with pytest.raises(ValueError) as caught:
            function(data=b"abc", **extra)
        assert str(caught.value) == UNRECOGNIZED


def test_no_sources_and_too_many_sources_fail_the_analysis():
    with pytest.raises(ValueError) as caught:
        _native.analyze_sources_json([])
    assert str(caught.value) == "analysis failed: at least one VBA source unit is required"
    with pytest.raises(ValueError) as caught:
        _native.analyze_sources_json([MODULE] * 4097)
    assert str(caught.value) == "analysis failed: source module count exceeds configured limit"


@pytest.mark.parametrize(
    "sources",
    [[MODULE], (MODULE,), [MODULE] * 4096, [MODULE, MODULE], [("", "")]],
)
def test_accepted_sources_reach_past_the_input_checks(sources):
    document = _native.analyze_sources_json(sources, include_source=False)
    assert type(document) is str
    assert document.startswith('{\n  "schema_version": "0.1",\n')


class FailingSequence:
    """A sequence whose iteration raises."""

    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, index):
        if index == 0:
            return MODULE
        raise LookupError("broken item")


@pytest.mark.parametrize(
    "sources, error, message",
    [
        ("Module1.bas", TypeError, None),
        ((pair for pair in [MODULE]), TypeError,
         "'generator' object is not an instance of 'Sequence'"),
        ({"Module1.bas": "text"}, TypeError, "'dict' object is not an instance of 'Sequence'"),
        (None, TypeError, "'NoneType' object is not an instance of 'Sequence'"),
        ([["Module1.bas", "text"]], TypeError, "'list' object is not an instance of 'tuple'"),
        ([MODULE, "x"], TypeError, "'str' object is not an instance of 'tuple'"),
        ([("a", "b", "c")], ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ([("a",)], ValueError, "expected tuple of length 2, but got tuple of length 1"),
        ([("Module1.bas", b"text")], TypeError, "'bytes' object is not an instance of 'str'"),
        ([(1, "text")], TypeError, "'int' object is not an instance of 'str'"),
        ([("Module1.bas", "\ud800")], UnicodeEncodeError, None),
        (FailingSequence(), LookupError, "broken item"),
    ],
)
def test_sources_conversion_errors_carry_the_parameter_note(sources, error, message):
    # An include_source that is wrong too is not looked at: sources come first.
    with pytest.raises(error) as caught:
        _native.analyze_sources_json(sources, include_source=5)
    assert type(caught.value) is error
    if message is not None:
        assert str(caught.value) == message
    assert caught.value.__notes__ == ["while processing 'sources'"]


@pytest.mark.parametrize("value", [5, 0, 1, None, "yes", 1.0])
def test_include_source_must_be_a_bool(value):
    with pytest.raises(TypeError) as caught:
        _native.analyze_sources_json([MODULE], value)
    assert caught.value.__notes__ == ["while processing 'include_source'"]
    # Checked before data is read: the missing path would raise OSError.
    with pytest.raises(TypeError) as caught:
        _native.inspect_macro_file_json("/nonexistent/vantrel/input", include_source=value)
    assert caught.value.__notes__ == ["while processing 'include_source'"]


def test_inspect_json_refuses_include_source_before_reading_data():
    with pytest.raises(TypeError) as caught:
        _native.inspect_macro_file_json(b"", include_source=5)
    assert str(caught.value) == "'int' object is not an instance of 'bool'"
    assert caught.value.__notes__ == ["while processing 'include_source'"]


@pytest.mark.parametrize("value", [None, b"uri", 3, pathlib.Path("uri")])
def test_file_uri_must_be_a_str(value):
    with pytest.raises(TypeError) as caught:
        _native.inspect_macro_file_sarif("/nonexistent/vantrel/input", file_uri=value)
    assert str(caught.value) == f"'{type(value).__name__}' object is not an instance of 'str'"
    assert caught.value.__notes__ == ["while processing 'file_uri'"]


def test_file_uri_that_is_no_utf8_raises_the_encoding_error():
    with pytest.raises(UnicodeEncodeError) as caught:
        _native.inspect_macro_file_sarif(b"abc", "\udc80")
    assert caught.value.__notes__ == ["while processing 'file_uri'"]


class StrPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize(
    "data",
    [
        b"",
        b"abc",
        bytearray(b"abc"),
        [97, 98, 99],
        (0x50, 0x4B, 0x03),
        memoryview(b"abc"),
        b"PK\x03",
        b"PK\x03\x05",
        b"xPK\x03\x04",
        CFB[:7],
        [],
    ],
)
@pytest.mark.parametrize("function", INSPECT_FUNCTIONS)
def test_unrecognized_containers(function, data):
    with pytest.raises(ValueError) as caught:
        function(data)
    assert str(caught.value) == UNRECOGNIZED


class BytesSubclass(bytes):
    pass


@pytest.mark.parametrize(
    "data",
    [
        ZIP,
        ZIP + CFB,
        CFB,
        bytearray(ZIP),
        BytesSubclass(ZIP),
        [80, 75, 3, 4],
        (80, 75, 3, 4, 0),
        memoryview(ZIP),
        memoryview(bytearray(CFB)),
    ],
    ids=repr,
)
def test_data_read_as_bytes_reaches_past_the_signature_check(data):
    # Past the signature the error is the container reader's, the same for
    # every form of the same bytes.
    expected = reader_error(bytes(data))
    assert expected.startswith("inspection failed: ") and expected != UNRECOGNIZED
    for function in INSPECT_FUNCTIONS:
        with pytest.raises(ValueError) as caught:
            function(data)
        assert str(caught.value) == expected


def reader_error(data):
    with pytest.raises(ValueError) as caught:
        _native.inspect_macro_file_json(data)
    return str(caught.value)


class BytesPath:
    def __fspath__(self):
        return b"/tmp"


@pytest.mark.parametrize(
    "data",
    [[256], [-1], [80, 75, 3, 256], [2**70], ["P"], [1.5], [None], 5, None, 1.5,
     BytesPath(), object(), {80: 1}],
    ids=repr,
)
def test_data_of_no_accepted_form(data):
    for function in INSPECT_FUNCTIONS:
        with pytest.raises(ValueError) as caught:
            function(data)
        assert str(caught.value) == NOT_BYTES
        assert not hasattr(caught.value, "__notes__")


def test_data_as_path_is_read(tmp_path):
    zip_file = tmp_path / "book.xlsm"
    zip_file.write_bytes(ZIP + b"rest")
    text_file = tmp_path / "notes.txt"
    text_file.write_bytes(b"abc")
    past_signature = reader_error(ZIP + b"rest")
    for data, expected in [
        (str(zip_file), past_signature),
        (zip_file, past_signature),
        (StrPath(str(zip_file)), past_signature),
        (str(text_file), UNRECOGNIZED),
    ]:
        for function in INSPECT_FUNCTIONS:
            with pytest.raises(ValueError) as caught:
                function(data)
            assert str(caught.value) == expected


def test_unreadable_path_raises_os_error(tmp_path):
    missing = tmp_path / "missing.xlsm"
    for data, description in [
        (str(missing), "No such file or directory"),
        (missing, "No such file or directory"),
        (str(tmp_path), "Is a directory"),
        (str(tmp_path / "a\0b"), "Invalid argument"),
    ]:
        for function in INSPECT_FUNCTIONS:
            with pytest.raises(OSError) as caught:
                function(data)
            path = os.fspath(data)
            assert str(caught.value) == f"failed to read file '{path}': {description}"
            assert str(caught.value).startswith("failed to read file '")


def run_isolated(code):
    """Runs `code` in a fresh interpreter that cannot exhaust the machine's
    memory and is stopped if it never ends; returns its standard output."""
    limit = 2 * 1024**3
    wrapper = textwrap.dedent(
        f"""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))
        """
    ) + textwrap.dedent(code)
    completed = subprocess.run(
        [sys.executable, "-c", wrapper],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert completed.returncode == 0, completed.stderr
    return completed.stdout


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
def test_endless_device_as_path_returns_an_error():
    output = run_isolated(
        """
        from vba_vantrel import inspect_macro_file_json
        try:
            inspect_macro_file_json("/dev/zero")
        except ValueError as error:
            print(error)
        """
    )
    assert output.strip() == UNRECOGNIZED


def test_fifo_without_writer_as_path_returns_an_error(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    output = run_isolated(
        f"""
        from vba_vantrel import inspect_macro_file_markdown
        try:
            inspect_macro_file_markdown({str(fifo)!r})
        except ValueError as error:
            print(error)
        """
    )
    assert output.strip() == UNRECOGNIZED


def test_endless_sources_are_refused_by_their_count():
    output = run_isolated(
        """
        from vba_vantrel import analyze_sources_json

        class Endless:
            def __len__(self):
                return 2**62

            def __getitem__(self, index):
                return ("Module1.bas", "Sub A()\\nEnd Sub\\n")

        try:
            analyze_sources_json(Endless())
        except ValueError as error:
            print(error)
        """
    )
    assert output.strip() == "analysis failed: source module count exceeds configured limit"


def test_one_huge_text_repeated_is_copied_once():
    output = run_isolated(
        """
        from vba_vantrel import analyze_sources_json

        big = "x" * (128 * 1024 * 1024 + 1)
        try:
            analyze_sources_json([("a.bas", big)] * 4096)
        except ValueError as error:
            print(error)
        """
    )
    assert output.strip() == "analysis failed: source unit a.bas exceeds configured input limit"


def test_panic_exception_is_no_exception():
    panic = _native.PanicException
    assert issubclass(panic, BaseException)
    assert not issubclass(panic, Exception)
    assert panic.__module__ == "vba_vantrel._native"
    assert panic.__name__ == "PanicException"
    assert "PanicException" not in _native.__all__
