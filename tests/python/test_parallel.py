"""ValidatorSpec: a validator that can travel to other processes."""

import json
import multiprocessing
import os
import pickle

import pytest

from graphwarden import Graphwarden, Schema, ValidatorSpec
from graphwarden.parallel import _cached_validator

SCHEMA_JSON = json.dumps(
    {
        "nodes": {"Person": ["name", "born"], "Movie": ["title", "released"]},
        "relationships": {"ACTED_IN": ["Person", "Movie", ["roles"]]},
    }
)
QUERIES = ["MATCH (p:Persn) RETURN p", "MATCH (p:Person) RETURN p.name", "MATCH (n RETURN n", "MATCH (n) RETURN n"]


def expected_dicts():
    validator = Graphwarden(Schema.from_json(SCHEMA_JSON))
    return [result.to_dict() for result in validator.validate_batch(QUERIES)]


def test_spec_pickles_and_validates_like_a_validator():
    spec = ValidatorSpec(SCHEMA_JSON)
    copy = pickle.loads(pickle.dumps(spec))
    assert copy == spec and hash(copy) == hash(spec)
    assert (copy.schema_json, copy.dialect) == (SCHEMA_JSON, "core")
    assert [r.to_dict() for r in copy.validate_batch(QUERIES)] == expected_dicts()
    assert copy.validate(QUERIES[0]).to_dict() == expected_dicts()[0]


def test_validator_is_built_once_per_process():
    _cached_validator.cache_clear()
    first, second = ValidatorSpec(SCHEMA_JSON), pickle.loads(pickle.dumps(ValidatorSpec(SCHEMA_JSON)))
    assert first.validator() is second.validator()
    assert _cached_validator.cache_info().misses == 1
    assert ValidatorSpec(SCHEMA_JSON.replace("born", "died")).validator() is not first.validator()


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((b"{}",), TypeError, "schema_json must be str, not bytes"),
        ((SCHEMA_JSON, None), TypeError, "dialect must be str, not NoneType"),
        ((SCHEMA_JSON, "sql"), ValueError, "dialect must be 'core' or 'neo4j', not 'sql'"),
        (("{",), ValueError, "Invalid Schema JSON"),
    ],
)
def test_bad_arguments_fail_at_once(args, error, message):
    with pytest.raises(error, match=message):
        ValidatorSpec(*args)


def _check_in_worker(spec, queries):
    # Results are extension objects, which do not pickle: send plain data back.
    return os.getpid(), [result.to_dict() for result in spec.validate_batch(queries)]


def test_process_pool_recipe():
    spec = ValidatorSpec(SCHEMA_JSON)
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        answers = pool.starmap(_check_in_worker, [(spec, QUERIES[:2]), (spec, QUERIES[2:])])
    assert all(pid != os.getpid() for pid, _ in answers)
    assert [d for _, dicts in answers for d in dicts] == expected_dicts()


def test_forked_child_builds_its_own_validator():
    spec = ValidatorSpec(SCHEMA_JSON)
    parent = spec.validator()
    with multiprocessing.get_context("fork").Pool(1) as pool:
        pid, dicts = pool.apply(_check_in_worker, (spec, QUERIES))
    assert dicts == expected_dicts() and pid != os.getpid()
    assert spec.validator() is parent


def test_dask_bag_recipe():
    import dask.bag as dask_bag  # in the test extra: a missing dask fails the test
    spec = ValidatorSpec(SCHEMA_JSON)

    def check_partition(queries):
        return [result.to_dict() for result in spec.validate_batch(list(queries))]

    bag = dask_bag.from_sequence(QUERIES * 3, npartitions=3)
    dicts = bag.map_partitions(check_partition).compute(scheduler="processes", num_workers=2)
    assert dicts == expected_dicts() * 3
