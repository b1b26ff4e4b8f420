using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Reflection;
using System.Runtime.ExceptionServices;
using System.Threading;
using Ezu.Chat.Unity;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// The Unity component driven as Unity drives it, its messages called by name on one thread,
    /// against the local chat service; a peer session on a frame loop of its own receives.
    /// </summary>
    static class ChatSessionBehaviourRun
    {
        static readonly TimeSpan EventWait = TimeSpan.FromSeconds(30);
        const int FrameMs = 5;

        static int Main()
        {
            try
            {
                WithoutTokenNothingConnects();
                MessageThenPauseResumeThenDestroy();
                FailingSubscriberDoesNotStopTheClose();
                ResumedAfterGivingUpClosesOnDestroy();
                Console.WriteLine("ok");
                return 0;
            }
            catch (CheckFailed e)
            {
                Console.Error.WriteLine("FAILED: " + e.Message);
                return 1;
            }
        }

        static void WithoutTokenNothingConnects()
        {
            var chat = new ChatSessionBehaviour { ServiceUrl = "ws://127.0.0.1:1/" };
            Message(chat, "Start");
            Check.True(chat.Session == null, "no session at Start without a token");
            Check.Throws<InvalidOperationException>(() => chat.Connect(), "Connect without a token");
            Message(chat, "OnApplicationPause", true);
            Message(chat, "Update");
            Message(chat, "OnDestroy");
        }

        // Start connects and joins; a message reaches the peer; the application's pause closes the
        // connection and its end reconnects; destroying closes within the close bound, "closed" last.
        static void MessageThenPauseResumeThenDestroy()
        {
            using (var service = new ChatService())
            using (var ben = new SessionLoop("Ben", service.ChatUrl, "Ben", new SessionOptions()))
            {
                ben.Do(s => s.Join("lobby"));
                ben.Do(s => s.Start());
                ben.Expect(EventNames.History);

                var chat = new ChatSessionBehaviour { ServiceUrl = service.ChatUrl.ToString(), ChannelId = "lobby" };
                var events = new List<ChatEvent>();
                chat.EventReceived += events.Add;
                chat.SetToken("Ann");
                Message(chat, "Start");
                Check.True(chat.Session != null, "a session made at Start");
                Check.True(!chat.Connect(), "Connect while the session is open");
                Frames(chat, events, EventNames.History, e => e.Member("channelId") == "lobby", "lobby joined");

                var id = chat.Session.Send("from the component");
                Frames(chat, events, EventNames.Delivered, e => e.Member("clientId") == id, "delivery of " + id);
                Check.Equal("from the component", ben.Expect(EventNames.Message).Member("text"), "text Ben received");

                Message(chat, "OnApplicationPause", true);
                Frames(chat, events, SessionEventNames.Paused, e => true, "paused");
                Message(chat, "OnApplicationPause", false);
                Frames(chat, events, SessionEventNames.Connecting, e => e.Member("attempt") == "1", "attempt after the pause");
                Frames(chat, events, EventNames.History, e => true, "lobby joined again");

                var clock = Stopwatch.StartNew();
                var before = events.Count;
                Message(chat, "OnDestroy");
                // The session's close bound, and room for a loaded machine's scheduling.
                Check.True(clock.ElapsedMilliseconds < new SessionOptions().CloseTimeoutMs + 2000, "closed in " + clock.ElapsedMilliseconds + " ms");
                Check.True(events.Count > before, "events handed over while closing");
                var last = events[events.Count - 1];
                Check.Equal(SessionEventNames.Closed, last.Name, "last event " + last);
                Check.Equal(ReasonCodes.Closed, last.Member("reason"), "reason of the close");
                Check.True(chat.Session == null, "no session after OnDestroy");
                var closedAt = events.Count;
                Message(chat, "OnApplicationQuit");
                Message(chat, "Update");
                Check.Equal(closedAt, events.Count, "events after OnDestroy");
            }
        }

        // A subscriber that throws while the component closes on quit is logged, and the close still
        // reaches "closed", which the other subscribers get.
        static void FailingSubscriberDoesNotStopTheClose()
        {
            using (var service = new ChatService())
            {
                var chat = new ChatSessionBehaviour { ServiceUrl = service.ChatUrl.ToString(), ChannelId = "lobby" };
                var events = new List<ChatEvent>();
                chat.EventReceived += events.Add;
                chat.SetToken("Eve");
                Check.True(chat.Connect(), "Connect with a token, before Start");
                Message(chat, "Start");
                Frames(chat, events, EventNames.History, e => true, "lobby joined");
                chat.EventReceived += e => { throw new InvalidOperationException("subscriber failed on " + e.Name); };
                var logged = new List<string>();
                UnityEngine.Application.LogCallback log = (condition, stackTrace, type) => logged.Add(type + " " + condition);
                UnityEngine.Application.logMessageReceived += log;
                try
                {
                    Message(chat, "OnApplicationQuit");
                }
                finally
                {
                    UnityEngine.Application.logMessageReceived -= log;
                }
                Check.Equal(SessionEventNames.Closed, events[events.Count - 1].Name, "last event");
                Check.True(logged.Count > 0 && logged.All(l => l.StartsWith("Exception InvalidOperationException: subscriber failed on ", StringComparison.Ordinal)),
                    "logged: " + string.Join("\n", logged));
                Check.True(chat.Session == null, "no session after OnApplicationQuit");
                Message(chat, "OnDestroy");
            }
        }

        // A session that gave up ("closed") and that the game resumed is a live one again: destroying
        // the component closes it with a handshake of its own, "closed" for that reason last.
        static void ResumedAfterGivingUpClosesOnDestroy()
        {
            using (var service = new ChatService("--no-cloud"))
            {
                var chat = new ChatSessionBehaviour { ServiceUrl = service.ChatUrl.ToString(), ChannelId = "lobby" };
                var events = new List<ChatEvent>();
                chat.EventReceived += events.Add;
                chat.SetToken("Ivy");
                Message(chat, "Start");
                Frames(chat, events, SessionEventNames.Closed, e => e.Member("reason") == ReasonCodes.Encryption, "giving up");
                service.Control("set no-cloud off");
                Check.True(chat.Session.Resume(), "Resume after giving up");
                Frames(chat, events, EventNames.History, e => true, "lobby joined after the resume");
                Check.True(!chat.Connect(), "Connect while the resumed session is open");

                Message(chat, "OnDestroy");
                var last = events[events.Count - 1];
                Check.Equal(SessionEventNames.Closed, last.Name, "last event " + last);
                Check.Equal(ReasonCodes.Closed, last.Member("reason"), "reason of the close");
            }
        }

        // Frames until an event matches, each an Update as Unity calls it.
        static void Frames(ChatSessionBehaviour chat, List<ChatEvent> events, string name, Func<ChatEvent, bool> match, string what)
        {
            var seen = events.Count;
            var clock = Stopwatch.StartNew();
            while (clock.Elapsed < EventWait)
            {
                Message(chat, "Update");
                for (; seen < events.Count; seen++)
                {
                    if (events[seen].Name == name && match(events[seen])) return;
                }
                Thread.Sleep(FrameMs);
            }
            throw new CheckFailed("no " + what + " within " + EventWait + "; seen:\n" + string.Join("\n", events.Select(e => e.ToString())));
        }

        // Calls a message method by name, private or not, as Unity does.
        static void Message(ChatSessionBehaviour chat, string name, params object[] arguments)
        {
            var method = typeof(ChatSessionBehaviour).GetMethod(name, BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic,
                null, arguments.Select(a => a.GetType()).ToArray(), null);
            Check.True(method != null && method.ReturnType == typeof(void), "message " + name + " taking " + arguments.Length + " arguments");
            try
            {
                method.Invoke(chat, arguments);
            }
            catch (TargetInvocationException e)
            {
                ExceptionDispatchInfo.Capture(e.InnerException).Throw();
            }
        }
    }
}
