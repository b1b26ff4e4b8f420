using System;
using System.Text;

namespace Ezu.Chat
{
    /// <summary>
    /// Strings across the boundary: C# text to NUL-terminated UTF-8 for the library, and the
    /// library's NUL-terminated UTF-8 back to C# text.
    /// </summary>
    internal static class Utf8
    {
        // Throws on a lone surrogate instead of writing U+FFFD in its place.
        static readonly UTF8Encoding Strict = new UTF8Encoding(false, true);

        /// <summary>
        /// The NUL-terminated UTF-8 form of a text the host supplies, or null for null. A text the
        /// library could not see unaltered is refused, so that the host never acts on a result for
        /// some other text than its own.
        /// </summary>
        internal static byte[] Argument(string text, string parameter)
        {
            if (text == null) return null;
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

        /// <summary>
        /// The NUL-terminated UTF-8 form of a received frame, or null for a frame that cannot reach
        /// the library unaltered: the library refuses a null frame as unreadable, so a peer's frame
        /// ends in the library's own refusal rather than an exception.
        /// </summary>
        internal static byte[] Frame(string frame)
        {
            if (frame == null || frame.IndexOf('\0') >= 0) return null;
            try
            {
                return Terminated(frame);
            }
            catch (EncoderFallbackException)
            {
                return null;
            }
        }

        /// <summary>As <see cref="Frame(string)"/>, for the first <paramref name="length"/> bytes of a buffer.</summary>
        internal static byte[] Frame(byte[] frame, int length)
        {
            if (frame == null) return null;
            if (length < 0 || length > frame.Length) throw new ArgumentOutOfRangeException("length");
            if (Array.IndexOf(frame, (byte)0, 0, length) >= 0) return null;
            var terminated = new byte[length + 1];
            Buffer.BlockCopy(frame, 0, terminated, 0, length);
            return terminated;
        }

        /// <summary>A copy of a string the library lends (a callback's arguments), or null for null.</summary>
        internal static unsafe string Copy(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            var bytes = (byte*)text;
            int length = 0;
            while (bytes[length] != 0) length++;
            // The library repairs ill-formed UTF-8 before handing text out; should any reach this
            // point anyway, Encoding.UTF8 reads it as U+FFFD rather than failing.
            return Encoding.UTF8.GetString(bytes, length);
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

        static byte[] Terminated(string text)
        {
            var bytes = new byte[Strict.GetByteCount(text) + 1];
            Strict.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }
    }
}
