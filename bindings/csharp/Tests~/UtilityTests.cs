using System;
using System.Collections.Generic;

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
                new[] { "pair body of empty texts", Utilities.PairBody("", "", ""), "{\"challenge\":\"\",\"channelId\":\"\",\"name\":\"\"}" },
                new[] { "non-ASCII pair body", Utilities.PairBody("c", "salón", "Zoë ☃"), "{\"challenge\":\"c\",\"channelId\":\"salón\",\"name\":\"Zoë ☃\"}" },
                new[] { "exchange body", Utilities.ExchangeBody("c0de", "v\"q"), "{\"code\":\"c0de\",\"verifier\":\"v\\\"q\"}" },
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
                new[] { "member of an event the library raised", Recorded().Member("state"), "1" },
                new[] { "member of an event", new ChatEvent("state", "{\"state\":4}").Member("state"), "4" },
                new[] { "member of no event", default(ChatEvent).Member("state"), null },
            };
            foreach (var c in cases) Check.Equal(c[2], c[1], c[0]);
        }

        // A null argument is a fault of the caller, never a text.
        [Test]
        public static void NullArgumentsThrow()
        {
            var calls = new Dictionary<string, Action>
            {
                { "challenge", () => Utilities.PairBody(null, "lobby", "Rin") },
                { "channelId", () => Utilities.PairBody("c", null, "Rin") },
                { "name", () => Utilities.PairBody("c", "lobby", null) },
                { "code", () => Utilities.ExchangeBody(null, "v") },
                { "verifier", () => Utilities.ExchangeBody("c", null) },
                { "json", () => Utilities.JsonString(null, "text") },
                { "key", () => Utilities.JsonString("{}", null) },
                { "key of an event", () => Recorded().Member(null) },
                { "key of a built event", () => new ChatEvent("state", "{}").Member(null) },
            };
            foreach (var call in calls)
            {
                var thrown = Check.Throws<ArgumentNullException>(call.Value, call.Key);
                Check.Equal(call.Key.Split(' ')[0], thrown.ParamName, "parameter named for " + call.Key);
            }
        }

        static ChatEvent Recorded()
        {
            using (var c = new Client())
            {
                c.Connected("token", 0);
                ChatEvent first;
                Check.True(c.TryPoll(out first), "an event");
                return first;
            }
        }
    }
}
