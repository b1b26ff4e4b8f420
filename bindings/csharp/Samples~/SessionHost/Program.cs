using System;
using System.Threading;
using Ezu.Chat;

/// <summary>
/// Sends one chat message through the package's session and waits for its outcome:
/// <c>SessionHost URL CHANNEL TEXT</c>, with the player's token in <c>EZU_CHAT_TOKEN</c>. Prints
/// every event as a line beginning with its name; exits 0 once TEXT was delivered and the session
/// closed, 1 when TEXT was refused or its delivery is unknown or the session gave up, 2 for a bad
/// command line or URL.
/// </summary>
public static class Program
{
    const int FrameMilliseconds = 16;

    static string text;
    static string textId;
    static string failure;
    static bool closed;
    static Session session;

    /// <summary>The program's entry point.</summary>
    public static int Main(string[] args)
    {
        var token = Environment.GetEnvironmentVariable("EZU_CHAT_TOKEN");
        Uri url;
        if (args.Length != 3 || string.IsNullOrEmpty(token) || !Uri.TryCreate(args[0], UriKind.Absolute, out url))
        {
            Console.Error.WriteLine("usage: EZU_CHAT_TOKEN=TOKEN SessionHost ws://HOST:PORT/ CHANNEL TEXT");
            return 2;
        }
        text = args[2];
        try
        {
            session = new Session(url, token, OnEvent);
        }
        catch (ArgumentException e)
        {
            Console.Error.WriteLine("cannot chat at " + args[0] + ": " + e.Message);
            return 2;
        }
        using (session)
        {
            session.Join(args[1]);
            session.Start();
            // A game calls Update once a frame instead.
            while (!closed)
            {
                session.Update();
                Thread.Sleep(FrameMilliseconds);
            }
        }
        if (failure == null) return 0;
        Console.Error.WriteLine(failure);
        return 1;
    }

    static void OnEvent(ChatEvent e)
    {
        Console.WriteLine(e);
        switch (e.Name)
        {
            case EventNames.History:
                if (textId == null) textId = session.Send(text);
                break;
            case EventNames.Delivered:
                if (e.Member("clientId") == textId) session.Close();
                break;
            case EventNames.Rejected:
            case EventNames.DeliveryUnknown:
                if (e.Member("clientId") == textId) End("the message was " + e.Name + ": " + e.Member("error"));
                break;
            case SessionEventNames.Closed:
                closed = true;
                if (e.Member("reason") != ReasonCodes.Closed) failure = failure ?? "the session gave up: " + e.Member("message");
                break;
        }
    }

    static void End(string why)
    {
        failure = why;
        session.Close();
    }
}
