using System;
using System.Collections.Concurrent;

namespace Ezu.Chat
{
    /// <summary>
    /// The arrays a transport hands its received frames over in, given back by the session once it
    /// has passed each frame to the library, so that receiving costs no allocation on any thread: a
    /// frame of up to <see cref="Bytes"/> bytes takes a kept array while no more than
    /// <see cref="Kept"/> wait, and a longer frame, or one beyond those, arrays of its own (one of
    /// its size when it comes whole, doubling ones when it comes in parts, the last at most about
    /// twice its size and none longer than the limit a transport keeps of a frame). The
    /// kept arrays are all made with the connection's first frame, so that a burst later costs
    /// nothing more. Taken on one thread, given back on another.
    /// </summary>
    sealed class FrameBuffers
    {
        /// <summary>The size of a kept array: more than most chat messages' frames.</summary>
        internal const int Bytes = 4096;

        /// <summary>How many arrays are kept: more frames than a game's frame usually receives.</summary>
        internal const int Kept = 32;

        readonly ConcurrentQueue<byte[]> spare = new ConcurrentQueue<byte[]>();
        // Read and written by the taking side alone, one frame after another.
        bool made;

        /// <summary>
        /// The frame <paramref name="frame"/> (null for a new one) of <paramref name="length"/> bytes
        /// with the first <paramref name="count"/> bytes of <paramref name="part"/> after them, in the
        /// same array while there is room; bytes past the limit of a frame are dropped.
        /// </summary>
        internal byte[] Append(byte[] frame, ref int length, byte[] part, int count)
        {
            count = Math.Min(count, SessionTransport.MaxFrameBytes + 1 - length);
            if (frame == null) frame = Take(count);
            else if (length + count > frame.Length)
            {
                var grown = Grow(frame, length, length + count);
                GiveBack(frame);
                frame = grown;
            }
            Buffer.BlockCopy(part, 0, frame, length, count);
            length += count;
            return frame;
        }

        /// <summary>An array of at least <paramref name="length"/> bytes for a new frame.</summary>
        internal byte[] Take(int length)
        {
            if (length > Bytes) return new byte[length];
            if (!made)
            {
                made = true;
                for (int i = 1; i < Kept; i++) spare.Enqueue(new byte[Bytes]);
                return new byte[Bytes];
            }
            byte[] buffer;
            return spare.TryDequeue(out buffer) ? buffer : new byte[length];
        }

        /// <summary>Takes back the array of a frame the library has been handed, or one outgrown.</summary>
        internal void GiveBack(byte[] frame)
        {
            if (frame != null && frame.Length == Bytes && spare.Count < Kept) spare.Enqueue(frame);
        }

        // Doubling, so that a long frame received in many parts is copied a few times, not once a part.
        static byte[] Grow(byte[] frame, int length, int needed)
        {
            var grown = new byte[Math.Min(Math.Max(needed, 2 * frame.Length), SessionTransport.MaxFrameBytes + 1)];
            Buffer.BlockCopy(frame, 0, grown, 0, length);
            return grown;
        }
    }
}
