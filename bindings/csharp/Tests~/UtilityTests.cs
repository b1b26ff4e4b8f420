namespace Ezu.Chat.Tests
{
    /// <summary>The library's stateless helpers, each string copied and released by the binding.</summary>
    public static class UtilityTests
    {
        [Test]
        public static void PairingBodies()
        {
            var cases = new[]
            {
                new[] { "pair body", Utilities.PairBody("ch4ll", "lobby", "Rin"), "{\"challenge\":\"ch4ll\",\"channelId\":\"lobby\",\"name\":\"Rin\"}" },
                new[] { "pair body of nulls", Utilities.PairBody(null, null, null), "{\"challenge\":\"\",\"channelId\":\"\",\"name\":\"\"}" },
                new[] { "non-ASCII pair body", Utilities.PairBody("c", "salón", "Zoë ☃"), "{\"challenge\":\"c\",\"channelId\":\"salón\",\"name\":\"Zoë ☃\"}" },
                new[] { "exchange body", Utilities.ExchangeBody("c0de", "v\"q"), "{\"code\":\"c0de\",\"verifier\":\"v\\\"q\"}" },
                new[] { "exchange body of nulls", Utilities.ExchangeBody(null, null), "{\"code\":\"\",\"verifier\":\"\"}" },
            };
            foreach (var c in cases) Check.Equal(c[2], c[1], c[0]);
        }

        [Test]
        public static void JsonMembers()
        {
            const string Document = "{\"text\":\"gg ☃\\n\",\"n\":[1, {\"b\":true}],\"nul\":\"a\\u0000b\",\"none\":null}";
            var cases = new[]
            {
                new[] { "string member", Utilities.JsonString(Document, "text"), "gg ☃\n" },
                new[] { "other member", Utilities.JsonString(Document, "n"), "[1,{\"b\":true}]" },
                new[] { "escaped NUL", Utilities.JsonString(Document, "nul"), "a" },
                new[] { "null member", Utilities.JsonString(Document, "none"), "null" },
                new[] { "missing member", Utilities.JsonString(Document, "gone"), null },
                new[] { "invalid document", Utilities.JsonString("{\"text\":", "text"), null },
                new[] { "not an object", Utilities.JsonString("[1]", "0"), null },
                new[] { "null document", Utilities.JsonString(null, "text"), null },
                new[] { "null key", Utilities.JsonString(Document, null), null },
                new[] { "member of an event", new ChatEvent("state", "{\"state\":4}").Member("state"), "4" },
                new[] { "member of no event", default(ChatEvent).Member("state"), null },
            };
            foreach (var c in cases) Check.Equal(c[2], c[1], c[0]);
        }
    }
}
