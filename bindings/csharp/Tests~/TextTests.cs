using System;
using System.Collections.Generic;
using System.Text;

namespace Ezu.Chat.Tests
{
    /// <summary>Text across the boundary: non-ASCII round trips, and text that cannot cross unaltered.</summary>
    public static class TextTests
    {
        const string Text = "héllo ☃ 𝄞 日本語";

        static readonly string[] Unrepresentable =
        {
            "lone high \ud83d", "\udca9 lone low", "reversed \udca9\ud83d", "nul\0inside",
        };

        [Test]
        public static void NonAsciiTextRoundTrips()
        {
            foreach (var r in Recorder.BothModes())
            {
                using (r)
                {
                    r.Join();
                    Check.True(r.Client.Send(Text, Frames.Uuid(1), 0), "send in " + r.Mode);
                    Check.Equal(Text, Single(r).Member("text"), "text of the msg frame in " + r.Mode);

                    string frame = "{\"channelId\":\"lobby\",\"name\":\"Zoë\",\"text\":\"" + Text + "\",\"type\":\"msg\"}";
                    Check.True(r.Client.Receive(frame), "frame as a string in " + r.Mode);
                    Check.Equal("message " + frame, Single(r).ToString(), "message event in " + r.Mode);
                    var bytes = Encoding.UTF8.GetBytes(frame + "trailing bytes beyond the length");
                    Check.True(r.Client.Receive(bytes, Encoding.UTF8.GetByteCount(frame)), "frame as bytes in " + r.Mode);
                    Check.Equal("message " + frame, Single(r).ToString(), "message event of the bytes in " + r.Mode);
                    var framed = Encoding.UTF8.GetBytes("\0{}" + frame + "\0");
                    Check.True(r.Client.Receive(framed, 3, framed.Length - 4), "frame as a range of bytes in " + r.Mode);
                    Check.Equal("message " + frame, Single(r).ToString(), "message event of the range in " + r.Mode);

                    Check.True(r.Client.Join("salón ☃", 0), "join in " + r.Mode);
                    r.Take();
                    Check.True(r.Client.Receive("{\"channelId\":\"salón ☃\",\"type\":\"history\"}"), "history in " + r.Mode);
                    Check.Equal(ClientState.Joined, r.Client.State, "joined a channel with a non-ASCII id in " + r.Mode);
                }
            }
        }

        // The host's own text is refused before the library sees it, so no result ever stands for an
        // altered text.
        [Test]
        public static void UnrepresentableArgumentsThrow()
        {
            foreach (var text in Unrepresentable)
            {
                using (var r = new Recorder(false))
                {
                    r.Join();
                    var calls = new Dictionary<string, Action>
                    {
                        { "token", () => r.Client.Connected(text, 0) },
                        { "channelId", () => r.Client.Join(text, 0) },
                        { "text", () => r.Client.Send(text, Frames.Uuid(1), 0) },
                        { "clientId", () => r.Client.Send("gg", text, 0) },
                        { "challenge", () => Utilities.PairBody(text, "lobby", "Rin") },
                        { "name", () => Utilities.PairBody("c", "lobby", text) },
                        { "verifier", () => Utilities.ExchangeBody("code", text) },
                        { "json", () => Utilities.JsonString("{\"a\":\"" + text + "\"}", "a") },
                        { "key", () => Utilities.JsonString("{}", text) },
                    };
                    foreach (var call in calls)
                    {
                        var thrown = Check.Throws<ArgumentException>(call.Value, call.Key + " " + Escaped(text));
                        Check.Equal(call.Key, thrown.ParamName, "parameter named for " + Escaped(text));
                    }
                    Check.Events(new string[0], r.Take(), "the library saw none of " + Escaped(text));
                }
            }
        }

        // A peer's frame never makes the binding throw: one the library cannot see unaltered is
        // refused by the library as unreadable.
        [Test]
        public static void UnreadableFramesAreRefusedByTheLibrary()
        {
            var frames = new List<KeyValuePair<string, Func<Client, bool>>>();
            foreach (var text in Unrepresentable)
            {
                string frame = "{\"channelId\":\"lobby\",\"text\":\"" + text + "\",\"type\":\"msg\"}";
                frames.Add(Frame("string " + Escaped(text), c => c.Receive(frame)));
            }
            frames.Add(Frame("bytes with a NUL", c => c.Receive(new byte[] { 0x7b, 0x7d, 0x00, 0x7b }, 4)));
            frames.Add(Frame("a range with a NUL", c => c.Receive(new byte[] { 0x00, 0x7b, 0x00, 0x7d, 0x00 }, 1, 3)));
            var illFormed = new List<byte>(Encoding.ASCII.GetBytes("{\"channelId\":\"lobby\",\"text\":\""));
            illFormed.AddRange(new byte[] { 0xc3, 0x28 });
            illFormed.AddRange(Encoding.ASCII.GetBytes("\",\"type\":\"msg\"}"));
            frames.Add(Frame("ill-formed UTF-8", c => c.Receive(illFormed.ToArray(), illFormed.Count)));
            frames.Add(Frame("null string", c => c.Receive((string)null)));
            frames.Add(Frame("null bytes", c => c.Receive(null, 0)));
            foreach (var frame in frames)
            {
                using (var r = new Recorder(true))
                {
                    r.Join();
                    Check.True(!frame.Value(r.Client), "result for " + frame.Key);
                    Check.Events(new[] { "error {\"error\":\"Invalid Ezu frame.\"}" }, r.Take(), "events for " + frame.Key);
                }
            }
            using (var c = new Client())
            {
                var ranges = new[] { new[] { 0, 3 }, new[] { -1, 1 }, new[] { 3, 0 }, new[] { 1, 2 }, new[] { 0, -1 } };
                foreach (var range in ranges)
                {
                    Check.Throws<ArgumentOutOfRangeException>(() => c.Receive(new byte[2], range[0], range[1]),
                        "the range " + range[0] + "+" + range[1] + " of 2 bytes");
                }
                Check.Throws<ArgumentOutOfRangeException>(() => c.Receive(new byte[2], 3), "a length beyond the buffer");
            }
        }

        static KeyValuePair<string, Func<Client, bool>> Frame(string what, Func<Client, bool> receive)
        {
            return new KeyValuePair<string, Func<Client, bool>>(what, receive);
        }

        static ChatEvent Single(Recorder r)
        {
            var events = r.Take();
            Check.Equal(1, events.Count, "events in " + r.Mode);
            return events[0];
        }

        static string Escaped(string text)
        {
            var escaped = new StringBuilder();
            foreach (char c in text)
            {
                if (c < 0x20 || c > 0x7e) escaped.AppendFormat("\\u{0:x4}", (int)c);
                else escaped.Append(c);
            }
            return escaped.ToString();
        }
    }
}
