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
        # A NUL byte would cut the text short.
        lambda: pair_body("a\0b", "c", "n"),
        lambda: exchange_body("c", "a\0"),
        lambda: json_string('{"a":1}\0', "a"),
        lambda: json_string('{"a":1}', "a\0"),
    ],
)
def test_none_where_no_string_can_be_made(call):
    assert call() is None


def test_str_that_is_not_text_raises():
    with pytest.raises(UnicodeEncodeError):
        pair_body("\udc80", "c", "n")
    with pytest.raises(TypeError):
        json_string(None, "a")
