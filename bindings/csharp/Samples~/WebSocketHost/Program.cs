using System;
using System.Threading;

namespace Ezu.Chat.Samples
{
    /// <summary>A terminal chat: lines typed on standard input are sent, every event is printed.</summary>
    public static class Program
    {
        /// <summary>Usage: URL TOKEN CHANNEL, for example ws://127.0.0.1:8080/ Rin lobby. "/quit" or the end of the input closes.</summary>
        public static int Main(string[] args)
        {
            if (args.Length != 3)
            {
                Console.Error.WriteLine("usage: Ezu.Chat.WebSocketHost URL TOKEN CHANNEL");
                return 2;
            }
            using (var host = new WebSocketHost(new Uri(args[0]), args[1], args[2], e => Console.WriteLine(e)))
            {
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
                catch (InvalidOperationException e)
                {
                    Console.Error.WriteLine("cannot chat at " + args[0] + ": " + e.Message);
                    return 1;
                }
            }
        }
    }
}
