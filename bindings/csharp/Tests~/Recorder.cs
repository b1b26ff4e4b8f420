using System;
using System.Collections.Generic;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// A client in either mode whose events a test takes in the order raised. In callback mode a
    /// reaction the test chooses runs inside the handler after each event has been recorded: it may
    /// throw, dispose the client or call back into it.
    /// </summary>
    sealed class Recorder : IDisposable
    {
        readonly List<ChatEvent> seen = new List<ChatEvent>();
        readonly bool callbackMode;

        public Recorder(bool callbackMode)
        {
            this.callbackMode = callbackMode;
            Client = callbackMode ? new Client(Record) : new Client();
        }

        public static IEnumerable<Recorder> BothModes()
        {
            yield return new Recorder(false);
            yield return new Recorder(true);
        }

        public Client Client { get; private set; }

        public Action<ChatEvent> React { get; set; }

        public string Mode
        {
            get { return callbackMode ? "callback mode" : "queue mode"; }
        }

        public List<ChatEvent> Take()
        {
            ChatEvent next;
            while (!callbackMode && Client.TryPoll(out next)) seen.Add(next);
            var taken = new List<ChatEvent>(seen);
            seen.Clear();
            return taken;
        }

        // Brings the client to joined in "lobby" through the frames a service sends, dropping the events.
        public void Join()
        {
            Check.True(Client.Connected("token", 0), "connected");
            Check.True(Client.Receive(Frames.Ready), "ready");
            Check.True(Client.Join("lobby", 0), "join");
            Check.True(Client.Receive(Frames.History), "history");
            Take();
        }

        public void Dispose()
        {
            Client.Dispose();
        }

        void Record(ChatEvent e)
        {
            seen.Add(e);
            if (React != null) React(e);
        }
    }
}
