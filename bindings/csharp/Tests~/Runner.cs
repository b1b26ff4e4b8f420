using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// Runs every [Test] method of the named classes (all when none is named; "--skip NAME" leaves a
    /// class out), prints one line per test and "N passed, N failed", and exits non-zero when a test
    /// failed or none ran.
    /// </summary>
    static class Runner
    {
        static int Main(string[] args)
        {
            var named = new HashSet<string>();
            var skipped = new HashSet<string>();
            for (int i = 0; i < args.Length; i++)
            {
                if (args[i] == "--skip" && i + 1 < args.Length) skipped.Add(args[++i]);
                else named.Add(args[i]);
            }
            var classes = typeof(Runner).Assembly.GetTypes()
                .Where(t => named.Count == 0 ? !skipped.Contains(t.Name) : named.Contains(t.Name))
                .OrderBy(t => t.Name, StringComparer.Ordinal);
            int passed = 0, failed = 0;
            foreach (var type in classes)
            {
                var tests = type.GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic)
                    .Where(m => m.IsDefined(typeof(TestAttribute), false))
                    .OrderBy(m => m.MetadataToken);
                foreach (var test in tests)
                {
                    if (Run(type.Name + "." + test.Name, test)) passed++;
                    else failed++;
                }
            }
            Console.WriteLine("{0} passed, {1} failed", passed, failed);
            return failed == 0 && passed > 0 ? 0 : 1;
        }

        static bool Run(string name, MethodInfo test)
        {
            try
            {
                test.Invoke(null, null);
                Console.WriteLine("ok     " + name);
                return true;
            }
            catch (TargetInvocationException e)
            {
                Console.WriteLine("FAILED " + name + ": " + e.InnerException);
                return false;
            }
        }
    }
}
