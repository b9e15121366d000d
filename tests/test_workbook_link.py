"""The data accesses that the code of a real workbook makes through its
Range, Cells, table and defined-name accesses ("data_access_ids"), and the
one access that claims each data access on its paths, value flows and
predicates ("excel_worksheet_access_id"), over every .xlsm of the shared
corpus (skipped when it is absent)."""

import collections
import json

import pytest

from test_workbook import CORPUS, XLSM, analysis_text, needs_corpus

# The lists whose records carry a data access and the access that claims it.
CLAIMING_LISTS = ("data_access_paths", "data_access_value_flows", "data_access_predicates")


@needs_corpus
@pytest.mark.parametrize("entry", XLSM, ids=lambda entry: entry["file"])
def test_each_claim_is_the_only_access_listing_the_data_access(entry):
    document = json.loads(analysis_text((CORPUS / entry["file"]).read_bytes()))
    data_access_count = len(document["data_access_candidates"])
    listing = collections.defaultdict(set)
    for position, access in enumerate(document["excel_worksheet_access_candidates"]):
        ids = access["data_access_ids"]
        assert len(ids) == len(set(ids))
        for data_access_id in ids:
            assert 0 <= data_access_id < data_access_count
            listing[data_access_id].add(position)
    assert "data_access_paths" in document
    for key in CLAIMING_LISTS:
        for record in document.get(key, []):
            owners = listing.get(record["data_access_id"], set())
            expected = next(iter(owners)) if len(owners) == 1 else None
            assert record["excel_worksheet_access_id"] == expected, (key, record)
