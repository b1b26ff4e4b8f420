"""Pairing bodies and reading one member of a JSON document."""

import pytest

from ezu_chat import exchange_body, json_string, pair_body


def test_pairing_bodies():
    assert pair_body("q", "lobby", "Rin") == '{"challenge":"q","channelId":"lobby","name":"Rin"}'
    assert pair_body(b"q", "", "Ré 😀") == '{"challenge":"q","channelId":"","name":"Ré 😀"}'
    assert exchange_body("c0de", 'v"1') == '{"code":"c0de","verifier":"v\\"1"}'


def test_json_string_reads_one_member():
    payload = '{"error":"Invalid Ezu frame.","n":[1, 2],"s":"\\u00e9t\\u00e9"}'
    assert json_string(payload, "error") == "Invalid Ezu frame."
    assert json_string(payload, b"n") == "[1,2]"
    assert json_string(payload, "s") == "été"


@pytest.mark.parametrize(
    "call",
    [
        lambda: pair_body(b"\xff", "c", "n"),
        lambda: exchange_body("c", b"\xc3"),
        lambda: json_string('{"a":1}', "b"),
        lambda: json_string("[1]", "a"),
        lambda: json_string("{", "a"),
    ],
)
def test_none_where_no_string_can_be_made(call):
    assert call() is None


@pytest.mark.parametrize(
    "call",
    [
        lambda value: pair_body(value, "c", "n"),
        lambda value: pair_body("q", value, "n"),
        lambda value: pair_body("q", "c", value),
        lambda value: exchange_body(value, "v"),
        lambda value: exchange_body("c", value),
        lambda value: json_string(value, "a"),
        lambda value: json_string('{"a":1}', value),
    ],
)
@pytest.mark.parametrize(
    "value, raised",
    [("a\0b", ValueError), (b"\0", ValueError), ("\udc80", UnicodeEncodeError), (None, TypeError), (7, TypeError)],
)
def test_arguments_that_cannot_cross_whole_raise(call, value, raised):
    with pytest.raises(raised):
        call(value)
