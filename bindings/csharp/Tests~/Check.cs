using System;
using System.Collections.Generic;
using System.Linq;

namespace Ezu.Chat.Tests
{
    sealed class CheckFailed : Exception
    {
        public CheckFailed(string message)
            : base(message)
        {
        }
    }

    static class Check
    {
        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
            {
                throw new CheckFailed(what + ": expected <" + expected + ">, got <" + actual + ">");
            }
        }

        public static void True(bool condition, string what)
        {
            if (!condition) throw new CheckFailed(what);
        }

        // Events as "name payload" lines, compared whole so that a failure shows both lists.
        public static void Events(IEnumerable<string> expected, IEnumerable<ChatEvent> actual, string what)
        {
            var want = string.Join("\n", expected);
            var got = string.Join("\n", actual.Select(e => e.ToString()));
            if (want != got) throw new CheckFailed(what + ":\nexpected\n" + want + "\ngot\n" + got);
        }

        public static T Throws<T>(Action action, string what) where T : Exception
        {
            try
            {
                action();
            }
            catch (T e)
            {
                return e;
            }
            catch (Exception e)
            {
                throw new CheckFailed(what + ": expected " + typeof(T).Name + ", got " + e);
            }
            throw new CheckFailed(what + ": expected " + typeof(T).Name + ", nothing was thrown");
        }
    }
}
