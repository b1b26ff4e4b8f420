using System;
using System.IO;
using System.Threading;

namespace Ezu.Chat.Samples
{
    /// <summary>
    /// A terminal chat: lines typed on standard input are sent, every event is printed. With
    /// --callbacks the client hands events over in callback mode instead of queue mode.
    /// </summary>
    public static class Program
    {
        /// <summary>Usage: URL TOKEN CHANNEL [--callbacks], for example ws://127.0.0.1:8080/ Rin lobby.</summary>
        public static int Main(string[] args)
        {
            bool callbackMode = args.Length == 4 && args[3] == "--callbacks";
            if (args.Length != 3 && !callbackMode)
            {
                Console.Error.WriteLine("usage: Ezu.Chat.WebSocketHost URL TOKEN CHANNEL [--callbacks]");
                return 2;
            }
            var host = new WebSocketHost(new Uri(args[0]), args[1], args[2], e => Console.WriteLine(e), callbackMode);
            var input = new Thread(() =>
            {
                string line;
                while ((line = Console.ReadLine()) != null) host.Post(line);
                host.Post("/quit");
            });
            input.IsBackground = true;
            input.Start();
            try
            {
                host.Run();
                return 0;
            }
            catch (IOException e)
            {
                Console.Error.WriteLine("cannot chat at " + args[0] + ": " + e.GetBaseException().Message);
                return 1;
            }
        }
    }
}
