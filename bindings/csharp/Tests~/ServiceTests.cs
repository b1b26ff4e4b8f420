using System;
using System.Net.Http;
using System.Security.Cryptography;
using System.Text;

namespace Ezu.Chat.Tests
{
    /// <summary>The sample WebSocket host, the package's session in a frame loop, against the local chat service, end to end.</summary>
    public static class ServiceTests
    {
        const string Text = "gg ☃ wp";

        // Ann pairs for her token, Ben uses his name as token; both join, Ann's message reaches Ben
        // and is delivered to her. Kai's client fails on the history, which now holds that message
        // encrypted: his session gives up. Ann and Ben leave with a close handshake.
        [Test]
        public static void TwoPlayersChat()
        {
            using (var service = new ChatService())
            {
                var ann = new SessionHost(service.ChatUrl, Pair(service.PairingUrl, "Ann"), "lobby");
                ann.Expect(EventNames.History);
                var ben = new SessionHost(service.ChatUrl, "Ben", "lobby");
                ben.Expect(EventNames.History);
                ann.Expect(EventNames.Enter, e => e.Member("name") == "Ben", "Ben entering");

                // Ann's only message: the session's own tests match deliveries by the id Send returns.
                ann.Post(Text);
                ann.Expect(EventNames.Delivered);
                var message = ben.Expect(EventNames.Message);
                Check.Equal(Text, message.Member("text"), "text Ben received");
                Check.Equal("Ann", message.Member("name"), "sender Ben saw");

                // A failed client says "error" without "close": the session ends the connection on state 5.
                service.Control("set encrypted-history on");
                var kai = new SessionHost(service.ChatUrl, "Kai", "lobby");
                kai.Expect(EventNames.Error, e => e.Member("error") == "Encrypted history requires a crypto-capable client.",
                    "refusal of the encrypted history");
                kai.Expect(EventNames.Disconnected);
                kai.Finish(ReasonCodes.Encryption);

                ben.Post("/quit");
                ben.Expect(EventNames.Disconnected);
                ben.Finish(ReasonCodes.Closed);
                ann.Expect(EventNames.Exit, e => e.Member("name") == "Ben", "Ben leaving");
                ann.Post("/quit");
                ann.Expect(EventNames.Disconnected);
                ann.Finish(ReasonCodes.Closed);
            }
        }

        // A frame over the library's size limit is refused and the session goes on; when the service
        // then drops the connection without a close handshake, the message still awaiting its receipt
        // is reported as delivery-unknown, and the session reconnects and rejoins.
        [Test]
        public static void OversizeFrameThenDroppedConnection()
        {
            using (var service = new ChatService())
            {
                var rin = new SessionHost(service.ChatUrl, "Rin", "lobby");
                rin.Expect(EventNames.History);
                service.Control("send-oversize");
                rin.Expect(EventNames.Error, e => e.Member("error") == "Invalid Ezu frame.", "refusal of the oversize frame");
                rin.Post("still here");
                rin.Expect(EventNames.Delivered);

                // Ben receiving the message shows that it went out before the drop.
                var ben = new SessionHost(service.ChatUrl, "Ben", "lobby");
                ben.Expect(EventNames.History);
                service.Control("set drop-receipts on");
                rin.Post(Text);
                ben.Expect(EventNames.Message, e => e.Member("text") == Text, "Rin's message");
                service.Control("drop-all");
                rin.Expect(EventNames.DeliveryUnknown);
                rin.Expect(EventNames.Disconnected);
                rin.Expect(SessionEventNames.Reconnecting);
                rin.Expect(EventNames.History);
                foreach (var host in new[] { rin, ben })
                {
                    host.Post("/quit");
                    host.Expect(SessionEventNames.Closed);
                    host.Finish(ReasonCodes.Closed);
                }
            }
        }

        // The pairing flow over the service's HTTP endpoints; the token stands for the name given.
        static string Pair(Uri pairingUrl, string name)
        {
            const string Verifier = "a-verifier-long-enough-to-be-hard-to-guess-0123456789";
            string challenge;
            using (var sha256 = SHA256.Create())
            {
                challenge = Convert.ToBase64String(sha256.ComputeHash(Encoding.ASCII.GetBytes(Verifier)))
                    .TrimEnd('=').Replace('+', '-').Replace('/', '_');
            }
            using (var http = new HttpClient())
            {
                var code = Post(http, new Uri(pairingUrl, "pair"), Utilities.PairBody(challenge, "lobby", name), "code");
                return Post(http, new Uri(pairingUrl, "exchange"), Utilities.ExchangeBody(code, Verifier), "token");
            }
        }

        static string Post(HttpClient http, Uri url, string body, string member)
        {
            var response = http.PostAsync(url, new StringContent(body, Encoding.UTF8, "application/json")).Result;
            var answer = response.Content.ReadAsStringAsync().Result;
            Check.True(response.IsSuccessStatusCode, url + " answered " + (int)response.StatusCode + " " + answer);
            var value = Utilities.JsonString(answer, member);
            Check.True(value != null, url + " answered without \"" + member + "\": " + answer);
            return value;
        }
    }
}
