using System;
using System.Net.Http;
using System.Security.Cryptography;
using System.Text;

namespace Ezu.Chat.Tests
{
    /// <summary>The sample WebSocket host against the local chat service, end to end.</summary>
    public static class ServiceTests
    {
        const string Text = "gg ☃ wp";

        // Ann pairs for her token, Ben uses his name as token (his client in callback mode); both join, Ann's message reaches Ben
        // and is delivered to her. Kai's client fails on the history, which now holds that message
        // encrypted. Ann and Ben leave with a close handshake.
        [Test]
        public static void TwoPlayersChat()
        {
            using (var service = new ChatService())
            {
                var ann = new SessionHost(service.ChatUrl, Pair(service.PairingUrl, "Ann"), "lobby");
                ann.Expect(EventNames.History);
                var ben = new SessionHost(service.ChatUrl, "Ben", "lobby", true);
                ben.Expect(EventNames.History);
                ann.Expect(EventNames.Enter, e => e.Member("name") == "Ben", "Ben entering");

                ann.Post(Text);
                var sent = ann.Expect(EventNames.Send, e => e.Member("type") == "msg", "msg frame");
                ann.Expect(EventNames.Delivered, e => e.Member("clientId") == sent.Member("clientId"), "delivery of the message");
                var message = ben.Expect(EventNames.Message);
                Check.Equal(Text, message.Member("text"), "text Ben received");
                Check.Equal("Ann", message.Member("name"), "sender Ben saw");

                // A failed client says "error" without "close": the host ends the session on state 5.
                service.Control("set encrypted-history on");
                var kai = new SessionHost(service.ChatUrl, "Kai", "lobby", true);
                kai.Expect(EventNames.Error, e => e.Member("error") == "Encrypted history requires a crypto-capable client.",
                    "refusal of the encrypted history");
                kai.Expect(EventNames.Disconnected);
                kai.Finish();

                ben.Post("/quit");
                ben.Expect(EventNames.Disconnected);
                ben.Finish();
                ann.Expect(EventNames.Exit, e => e.Member("name") == "Ben", "Ben leaving");
                ann.Post("/quit");
                ann.Expect(EventNames.Disconnected);
                ann.Finish();
            }
        }

        // A frame over the library's size limit is refused and the session goes on; a connection the
        // service then drops without a close handshake ends the session, and the message still
        // awaiting its receipt is reported as delivery-unknown.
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

                service.Control("set drop-receipts on");
                rin.Post(Text);
                var sent = rin.Expect(EventNames.Send, e => e.Member("type") == "msg", "msg frame");
                service.Control("drop-all");
                rin.Expect(EventNames.DeliveryUnknown, e => e.Member("clientId") == sent.Member("clientId"), "outcome of the message");
                rin.Expect(EventNames.Disconnected);
                rin.Finish();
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
