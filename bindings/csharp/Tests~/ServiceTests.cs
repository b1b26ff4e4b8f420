using System;

namespace Ezu.Chat.Tests
{
    /// <summary>The sample WebSocket host, the package's session in a frame loop, against the local chat service, end to end.</summary>
    public static class ServiceTests
    {
        const string Text = "gg ☃ wp";

        // Ann pairs for her token (Pairing, over its own HTTP as a WebGL player does over fetch), Ben uses his name as token; both join, Ann's message reaches Ben
        // and is delivered to her. Kai's client fails on the history, which now holds that message
        // encrypted: his session gives up. Ann and Ben leave with a close handshake.
        [Test]
        public static void TwoPlayersChat()
        {
            using (var service = new ChatService())
            {
                var token = Pairing.PairAsync(service.PairingUrl, "Ann", "lobby").GetAwaiter().GetResult();
                var ann = new SessionHost(service.ChatUrl, token, "lobby");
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
    }
}
