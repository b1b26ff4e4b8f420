#if UNITY_2021_2_OR_NEWER
#define EZU_CHAT_SPANS
#endif
using System;
using System.Text;

namespace Ezu.Chat
{
    /// <summary>
    /// Strings across the boundary: C# text to NUL-terminated UTF-8 for the library, and the
    /// library's NUL-terminated UTF-8 back to C# text or bytes. Text for the library is written
    /// into pooled buffers, so a call with ordinary arguments allocates nothing.
    /// </summary>
    internal static class Utf8
    {
        // Throws on a lone surrogate instead of writing U+FFFD in its place.
        static readonly UTF8Encoding Strict = new UTF8Encoding(false, true);

        /// <summary>
        /// The NUL-terminated UTF-8 form of a text the host supplies (no buffer for null). A text
        /// the library could not see unaltered is refused, so that the host never acts on a result
        /// for some other text than its own.
        /// </summary>
        internal static Utf8Buffer Argument(string text, string parameter)
        {
            if (text == null) return default(Utf8Buffer);
            if (text.IndexOf('\0') >= 0)
            {
                throw new ArgumentException("The text holds a NUL character, which would end it early.", parameter);
            }
            try
            {
                return Terminated(text);
            }
            catch (EncoderFallbackException e)
            {
                throw new ArgumentException("The text holds a lone surrogate, which has no UTF-8 form.", parameter, e);
            }
        }

        /// <summary>As <see cref="Argument"/>, for a utility, which refuses null.</summary>
        internal static Utf8Buffer Required(string text, string parameter)
        {
            if (text == null) throw new ArgumentNullException(parameter);
            return Argument(text, parameter);
        }

        /// <summary>
        /// The NUL-terminated UTF-8 form of a received frame, or no buffer for a frame that cannot
        /// reach the library unaltered: the library refuses a null frame as unreadable, so a peer's
        /// frame ends in the library's own refusal rather than an exception.
        /// </summary>
        internal static Utf8Buffer Frame(string frame)
        {
            if (frame == null || frame.IndexOf('\0') >= 0) return default(Utf8Buffer);
            try
            {
                return Terminated(frame);
            }
            catch (EncoderFallbackException)
            {
                return default(Utf8Buffer);
            }
        }

        /// <summary>As <see cref="Frame(string)"/>, for <paramref name="count"/> bytes of a buffer from <paramref name="offset"/> on.</summary>
        internal static Utf8Buffer Frame(byte[] frame, int offset, int count)
        {
            if (frame == null) return default(Utf8Buffer);
            if (offset < 0 || offset > frame.Length) throw new ArgumentOutOfRangeException("offset");
            if (count < 0 || count > frame.Length - offset) throw new ArgumentOutOfRangeException("count");
            if (Array.IndexOf(frame, (byte)0, offset, count) >= 0) return default(Utf8Buffer);
            var copy = Utf8Buffer.Rent(count + 1);
            Buffer.BlockCopy(frame, offset, copy.Bytes, 0, count);
            copy.Bytes[count] = 0;
            return copy;
        }

#if EZU_CHAT_SPANS
        /// <summary>As <see cref="Frame(string)"/>, for the bytes of a span.</summary>
        internal static Utf8Buffer Frame(ReadOnlySpan<byte> frame)
        {
            if (frame.IndexOf((byte)0) >= 0) return default(Utf8Buffer);
            var copy = Utf8Buffer.Rent(frame.Length + 1);
            frame.CopyTo(copy.Bytes);
            copy.Bytes[frame.Length] = 0;
            return copy;
        }
#endif

        /// <summary>A copy of a string the library lends (a callback's arguments), or null for null.</summary>
        internal static unsafe string Copy(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            var bytes = (byte*)text;
            // The library repairs ill-formed UTF-8 before handing text out; should any reach this
            // point anyway, Encoding.UTF8 reads it as U+FFFD rather than failing.
            return Encoding.UTF8.GetString(bytes, Length(bytes));
        }

        /// <summary>A copy of a string the library lends, as UTF-8 bytes with the terminating NUL.</summary>
        internal static unsafe byte[] CopyBytes(IntPtr text)
        {
            var bytes = (byte*)text;
            var copy = new byte[Length(bytes) + 1];
            fixed (byte* destination = copy)
            {
                Buffer.MemoryCopy(bytes, destination, copy.Length, copy.Length);
            }
            return copy;
        }

        /// <summary>Text from UTF-8 bytes ending in a NUL that is not part of the text.</summary>
        internal static string Decode(byte[] terminated)
        {
            return Encoding.UTF8.GetString(terminated, 0, terminated.Length - 1);
        }

        /// <summary>A copy of a string the library hands over, which is then released; null for null.</summary>
        internal static string Take(IntPtr text)
        {
            try
            {
                return Copy(text);
            }
            finally
            {
                Native.ezu_string_free(text);
            }
        }

        static unsafe int Length(byte* text)
        {
            int length = 0;
            while (text[length] != 0) length++;
            return length;
        }

        // Sized for the longest UTF-8 form rather than measured first: one pass over the text.
        static Utf8Buffer Terminated(string text)
        {
            var buffer = Utf8Buffer.Rent(checked(text.Length * 3 + 1));
            try
            {
                int written = Strict.GetBytes(text, 0, text.Length, buffer.Bytes, 0);
                buffer.Bytes[written] = 0;
                return buffer;
            }
            catch
            {
                buffer.Dispose();
                throw;
            }
        }
    }

    /// <summary>
    /// A buffer taken from a small pool kept per thread and given back on Dispose; no buffer
    /// (null) stands for a null text. Each call takes buffers of its own, so a call nested in a
    /// handler never writes over the text of the call it is nested in.
    /// </summary>
    internal struct Utf8Buffer : IDisposable
    {
        const int Kept = 4;
        const int SmallestBytes = 256;
        // Larger buffers (frames near the library's size limit) are not kept.
        const int LargestKeptBytes = 1 << 16;

        [ThreadStatic] static byte[][] free;
        [ThreadStatic] static int freeCount;

        Utf8Buffer(byte[] bytes)
        {
            Bytes = bytes;
        }

        internal byte[] Bytes { get; private set; }

        internal static Utf8Buffer Rent(int size)
        {
            var kept = free;
            for (int i = freeCount - 1; i >= 0; i--)
            {
                var candidate = kept[i];
                if (candidate.Length < size) continue;
                kept[i] = kept[--freeCount];
                kept[freeCount] = null;
                return new Utf8Buffer(candidate);
            }
            int rounded = SmallestBytes;
            while (rounded < size && rounded < LargestKeptBytes) rounded *= 2;
            return new Utf8Buffer(new byte[Math.Max(rounded, size)]);
        }

        public void Dispose()
        {
            var bytes = Bytes;
            Bytes = null;
            if (bytes == null || bytes.Length > LargestKeptBytes) return;
            if (free == null) free = new byte[Kept][];
            if (freeCount < Kept)
            {
                free[freeCount++] = bytes;
                return;
            }
            // A full pool keeps its largest buffers.
            for (int i = 0; i < Kept; i++)
            {
                if (free[i].Length >= bytes.Length) continue;
                free[i] = bytes;
                return;
            }
        }
    }
}
