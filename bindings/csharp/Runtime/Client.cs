#if UNITY_2021_2_OR_NEWER
#define EZU_CHAT_SPANS
#endif
using System;
using System.Runtime.ExceptionServices;

namespace Ezu.Chat
{
    /// <summary>
    /// One chat connection's client. The host owns the connection and the clock: it reports what
    /// happened (<see cref="Connected"/>, <see cref="Receive(string)"/>, <see cref="Tick"/>,
    /// <see cref="Disconnected"/>) and what the player wants (<see cref="Join"/>, <see cref="Send"/>),
    /// and gets everything back as <see cref="ChatEvent"/>s: it transmits every "send" payload as one
    /// text frame, and closes the connection on "close" or on a "state" event with state 5 (failed),
    /// then calls <see cref="Disconnected"/>.
    /// </summary>
    /// <remarks>
    /// <para>
    /// Queue mode (<see cref="Client()"/>) is the main path: events wait in the library's bounded queue
    /// until <see cref="TryPoll"/> or <see cref="Drain"/> takes them, and native code never calls managed
    /// code, which suits IL2CPP and WebGL. Callback mode (<see cref="Client(Action{ChatEvent})"/>) hands
    /// every event to the handler during the call that raised it.
    /// </para>
    /// <para>
    /// A client is used by one thread at a time; different clients share nothing. Strings that hold a
    /// NUL character or a lone surrogate cannot reach the library unaltered: as arguments they throw
    /// <see cref="ArgumentException"/>; as a received frame they are refused by the library like any
    /// unreadable frame. A null string reaches the library as a null pointer, with the library's result.
    /// </para>
    /// <para>
    /// After <see cref="Dispose"/>, every member but <see cref="Dispose"/> throws
    /// <see cref="ObjectDisposedException"/>.
    /// </para>
    /// </remarks>
    public sealed class Client : IDisposable
    {
        readonly Action<ChatEvent> handler;
        readonly ClientHandle handle;

        // The native client until Dispose, then zero: one read both checks for disposal and gives
        // the pointer, which keeps the per-frame calls as cheap as calling the library directly.
        // The handle releases the native client (later, when Dispose runs inside a handler).
        IntPtr native;

        // How many calls that may raise events are in progress (more than one when a handler calls
        // the client again): a Dispose made inside them releases the native client only once the
        // outermost has returned.
        int depth;

        // The first exception a handler threw during the library call in progress.
        ExceptionDispatchInfo thrown;

        /// <summary>A disconnected client in queue mode.</summary>
        /// <exception cref="OutOfMemoryException">The library could not create the client.</exception>
        public Client()
        {
            handle = ClientHandle.Create(this, false);
            native = handle.DangerousGetHandle();
        }

        /// <summary>A disconnected client in callback mode: every event goes to <paramref name="handler"/>.</summary>
        /// <remarks>
        /// <para>
        /// The handler runs on the calling thread, inside the call that raised the event, and may call
        /// this client again (the library allows nested calls) or dispose it: after
        /// <see cref="Dispose"/> no further event reaches the handler, and the native client is
        /// released once the outermost call has returned.
        /// </para>
        /// <para>
        /// An exception thrown by the handler never unwinds through the library. The library has
        /// already acted on the event when the handler sees it (a message's outcome, for example, is
        /// settled), so the rest of the events of that call are still handed to the handler, and the
        /// first exception is rethrown, with its type and stack trace, once the call has returned.
        /// Exceptions thrown for later events of the same call are dropped.
        /// </para>
        /// </remarks>
        /// <exception cref="ArgumentNullException"><paramref name="handler"/> is null.</exception>
        /// <exception cref="OutOfMemoryException">The library could not create the client.</exception>
        public Client(Action<ChatEvent> handler)
        {
            if (handler == null) throw new ArgumentNullException("handler");
            this.handler = handler;
            handle = ClientHandle.Create(this, true);
            native = handle.DangerousGetHandle();
        }

        /// <summary>The client's state.</summary>
        public ClientState State
        {
            get
            {
                // No event is raised here, so no handler can dispose the client during the call.
                var state = Native.ezu_state(Open());
                // Without it the client could be collected, and released by the handle's
                // finalizer, while the library still reads it.
                GC.KeepAlive(this);
                return (ClientState)state;
            }
        }

        /// <summary>
        /// The connection to the service is open: authenticates with the player's token, leading to
        /// "state" (connecting) and "send" with the authentication frame. Accepted only while
        /// disconnected; the service's ready frame is awaited until <paramref name="now"/> + 10000.
        /// </summary>
        /// <returns>True when accepted; false when refused (with an "error" event) or the token is null.</returns>
        public unsafe bool Connected(string token, long now)
        {
            using (var t = Utf8.Argument(token, "token"))
            {
                fixed (byte* tp = t.Bytes)
                {
                    return Call(Connect, tp, null, now) != 0;
                }
            }
        }

        /// <summary>
        /// Asks to join a channel, leading to "state" (joining) and "send" with the open frame.
        /// Accepted when ready or joined; the channel's history is awaited until <paramref name="now"/> + 10000.
        /// </summary>
        /// <returns>True when accepted; false when refused (with an "error" event) or the channel id is null.</returns>
        public unsafe bool Join(string channelId, long now)
        {
            using (var c = Utf8.Argument(channelId, "channelId"))
            {
                fixed (byte* cp = c.Bytes)
                {
                    return Call(JoinChannel, cp, null, now) != 0;
                }
            }
        }

        /// <summary>
        /// Sends a chat message to the joined channel under <paramref name="clientId"/>, a fresh id
        /// such as <c>Guid.NewGuid().ToString()</c>. An accepted message gets exactly one outcome
        /// later: "delivered", "rejected" or "delivery-unknown".
        /// </summary>
        /// <returns>True when accepted (a "send" event carries the frame); false when refused (with an "error" event) or an argument is null.</returns>
        public unsafe bool Send(string text, string clientId, long now)
        {
            using (var t = Utf8.Argument(text, "text"))
            using (var i = Utf8.Argument(clientId, "clientId"))
            {
                fixed (byte* tp = t.Bytes, ip = i.Bytes)
                {
                    return Call(SendMessage, tp, ip, now) != 0;
                }
            }
        }

        /// <summary>Hands the client one frame received from the service.</summary>
        /// <returns>True when the frame was acted on; false when it was ignored or refused.</returns>
        public bool Receive(string frame)
        {
            return Receive(Utf8.Frame(frame));
        }

        /// <summary>
        /// Hands the client one frame received from the service as its UTF-8 bytes, the first
        /// <paramref name="length"/> of <paramref name="frame"/>, passed on unaltered.
        /// </summary>
        /// <returns>True when the frame was acted on; false when it was ignored or refused.</returns>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="length"/> lies outside the buffer.</exception>
        public bool Receive(byte[] frame, int length)
        {
            return Receive(frame, 0, length);
        }

        /// <summary>
        /// Hands the client one frame received from the service as its UTF-8 bytes, the
        /// <paramref name="count"/> bytes of <paramref name="frame"/> from <paramref name="offset"/>
        /// on, passed on unaltered (through a pooled copy that adds the terminating NUL).
        /// </summary>
        /// <returns>True when the frame was acted on; false when it was ignored or refused.</returns>
        /// <exception cref="ArgumentOutOfRangeException">The range lies outside the buffer.</exception>
        public bool Receive(byte[] frame, int offset, int count)
        {
            return Receive(Utf8.Frame(frame, offset, count));
        }

#if EZU_CHAT_SPANS
        /// <summary>
        /// Hands the client one frame received from the service as its UTF-8 bytes, passed on
        /// unaltered (through a pooled copy that adds the terminating NUL).
        /// </summary>
        /// <returns>True when the frame was acted on; false when it was ignored or refused.</returns>
        public bool Receive(ReadOnlySpan<byte> frame)
        {
            return Receive(Utf8.Frame(frame));
        }
#endif

        /// <summary>
        /// Advances the client's clock: an overdue connect fails the client, an overdue join returns
        /// it to ready, and overdue messages are reported as "delivery-unknown". Call it regularly,
        /// for example every frame: nothing times out otherwise.
        /// </summary>
        public unsafe void Tick(long now)
        {
            if (handler != null)
            {
                Call(Advance, null, null, now);
                return;
            }
            // Queue mode: no handler runs during the call, so nothing can throw from it or dispose
            // the client, and the per-frame call goes straight to the library, as State does.
            Native.ezu_tick(Open(), now);
            GC.KeepAlive(this);
        }

        /// <summary>
        /// The connection has closed. Discards the events still queued (take them first), reports every
        /// pending message as "delivery-unknown", then raises "state" (disconnected) and "disconnected".
        /// The only way out of <see cref="ClientState.Failed"/>.
        /// </summary>
        public unsafe void Disconnected()
        {
            Call(Disconnect, null, null, 0);
        }

        /// <summary>
        /// Takes the oldest queued event. Always false in callback mode. An event costs its payload's
        /// bytes and nothing else; an empty queue costs nothing.
        /// </summary>
        public bool TryPoll(out ChatEvent chatEvent)
        {
            IntPtr name, json;
            // As for State: no event is raised, and the client stays reachable until the call ends.
            var polled = Native.ezu_poll_event(Open(), out name, out json);
            GC.KeepAlive(this);
            if (polled == 0)
            {
                chatEvent = default(ChatEvent);
                return false;
            }
            try
            {
                chatEvent = Event(name, json);
            }
            finally
            {
                Native.ezu_string_free(name);
                Native.ezu_string_free(json);
            }
            return true;
        }

        /// <summary>
        /// Takes up to <paramref name="max"/> queued events, oldest first, and hands each to
        /// <paramref name="handler"/>: a game calls it from its per-frame update with a cap that
        /// bounds the work of one frame. An exception from the handler propagates at once; the event
        /// it was given has left the queue, the others stay. A handler that disposes the client ends
        /// the drain.
        /// </summary>
        /// <returns>How many events were taken.</returns>
        public int Drain(Action<ChatEvent> handler, int max)
        {
            Open();
            if (handler == null) throw new ArgumentNullException("handler");
            if (max < 0) throw new ArgumentOutOfRangeException("max");
            int taken = 0;
            ChatEvent next;
            while (taken < max && native != IntPtr.Zero && TryPoll(out next))
            {
                taken++;
                handler(next);
            }
            return taken;
        }

        /// <summary>
        /// Releases the native client without raising any event (call <see cref="Disconnected"/>
        /// first to have pending messages reported). Safe to call more than once, and from inside the
        /// handler: the release then waits until the outermost call on the client has returned.
        /// </summary>
        public void Dispose()
        {
            native = IntPtr.Zero;
            if (depth == 0) handle.Dispose();
        }

        /// <summary>Hands one event of the call in progress to the handler (callback mode).</summary>
        internal void Deliver(IntPtr name, IntPtr json)
        {
            if (native == IntPtr.Zero) return;
            try
            {
                handler(Event(name, json));
            }
            catch (Exception e)
            {
                if (thrown == null) thrown = ExceptionDispatchInfo.Capture(e);
            }
        }

        static ChatEvent Event(IntPtr name, IntPtr json)
        {
            return new ChatEvent(EventNames.Intern(name), Utf8.CopyBytes(json));
        }

        unsafe bool Receive(Utf8Buffer frame)
        {
            using (frame)
            {
                fixed (byte* fp = frame.Bytes)
                {
                    return Call(ReceiveFrame, fp, null, 0) != 0;
                }
            }
        }

        // A library call that may raise events, with up to two texts and the time. In callback mode
        // the handler's first exception is rethrown once the call has returned. A call nested in a
        // handler collects its own handler's exceptions; the outer call's are put aside until it
        // ends, and restored even when the call itself throws. A handler may dispose the client:
        // the outermost call releases it on its way out.
        unsafe int Call(NativeCall call, byte* first, byte* second, long now)
        {
            var client = Open();
            var outer = thrown;
            thrown = null;
            depth++;
            ExceptionDispatchInfo inner;
            int result;
            try
            {
                result = call(client, (IntPtr)first, (IntPtr)second, now);
            }
            finally
            {
                inner = thrown;
                thrown = outer;
                if (--depth == 0 && native == IntPtr.Zero) handle.Dispose();
                // The trampoline finds this client through a weak handle, and the handle's finalizer
                // must not release the native client: it stays alive until the call has returned.
                GC.KeepAlive(this);
            }
            if (inner != null) inner.Throw();
            return result;
        }

        delegate int NativeCall(IntPtr client, IntPtr first, IntPtr second, long now);

        // Lambdas that capture nothing: the compiler creates each delegate once.
        static readonly NativeCall Connect = (c, token, unused, now) => Native.ezu_connected(c, token, now);
        static readonly NativeCall JoinChannel = (c, channelId, unused, now) => Native.ezu_join(c, channelId, now);
        static readonly NativeCall SendMessage = (c, text, clientId, now) => Native.ezu_send(c, text, clientId, now);
        static readonly NativeCall ReceiveFrame = (c, frame, unused, now) => Native.ezu_receive(c, frame);
        static readonly NativeCall Advance = (c, unused, unused2, now) =>
        {
            Native.ezu_tick(c, now);
            return 0;
        };

        static readonly NativeCall Disconnect = (c, unused, unused2, now) =>
        {
            Native.ezu_disconnected(c);
            return 0;
        };

        // The native client, or ObjectDisposedException once disposed.
        IntPtr Open()
        {
            var client = native;
            if (client == IntPtr.Zero) ThrowDisposed();
            return client;
        }

        // Apart, so that the check above stays small enough to be inlined into every call.
        static void ThrowDisposed()
        {
            throw new ObjectDisposedException(typeof(Client).FullName);
        }
    }
}
