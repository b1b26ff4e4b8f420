#if NET5_0_OR_GREATER
using System;
using System.IO;
using System.Net;
using System.Security.Cryptography;
using System.Security.Cryptography.X509Certificates;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// The session over wss:// to the local service, whose certificate a test authority of its own
    /// signs: trusted only when the session is given that authority.
    /// </summary>
    public static class SessionTlsTests
    {
        [Test]
        public static void OwnAuthorityIsTrustedAndNoOther()
        {
            var folder = Directory.CreateTempSubdirectory("ezu-tls-");
            try
            {
                using (var authority = Authority("ezu test authority"))
                using (var stranger = Authority("someone else"))
                {
                    var cert = Path.Combine(folder.FullName, "cert.pem");
                    var key = Path.Combine(folder.FullName, "key.pem");
                    WriteServiceCertificate(authority, cert, key);
                    using (var service = new ChatService("--cert \"" + cert + "\" --key \"" + key + "\""))
                    {
                        Check.Equal("wss", service.ChatUrl.Scheme, "the service's scheme");
                        foreach (var trusted in new[] { null, stranger })
                        {
                            var options = new SessionOptions { BackoffMinMs = 50, BackoffMaxMs = 400 };
                            if (trusted != null) options.CertificateAuthorities = new X509Certificate2Collection(trusted);
                            using (var loop = new SessionLoop("Rin", service.ChatUrl, "Rin", options))
                            {
                                loop.Do(s => s.Start());
                                var next = loop.Expect(SessionEventNames.Reconnecting);
                                Check.Equal(ReasonCodes.Tls, next.Member("reason"), "trusting " + (trusted == null ? "the system" : "a stranger") + ": " + next.Json);
                            }
                        }
                        var own = new SessionOptions { CertificateAuthorities = new X509Certificate2Collection(authority) };
                        using (var loop = new SessionLoop("Rin", service.ChatUrl, "Rin", own))
                        {
                            loop.Do(s => s.Join("lobby") && s.Start());
                            loop.Expect(EventNames.History);
                        }
                    }
                }
            }
            finally
            {
                folder.Delete(true);
            }
        }

        static X509Certificate2 Authority(string name)
        {
            using (var key = ECDsa.Create(ECCurve.NamedCurves.nistP256))
            {
                var request = new CertificateRequest("CN=" + name, key, HashAlgorithmName.SHA256);
                request.CertificateExtensions.Add(new X509BasicConstraintsExtension(true, false, 0, true));
                request.CertificateExtensions.Add(new X509KeyUsageExtension(X509KeyUsageFlags.KeyCertSign, true));
                return request.CreateSelfSigned(DateTimeOffset.UtcNow.AddDays(-1), DateTimeOffset.UtcNow.AddDays(1));
            }
        }

        // A certificate for 127.0.0.1 signed by the authority, and its key, as PEM files for the service.
        static void WriteServiceCertificate(X509Certificate2 authority, string certPath, string keyPath)
        {
            using (var key = ECDsa.Create(ECCurve.NamedCurves.nistP256))
            {
                var request = new CertificateRequest("CN=127.0.0.1", key, HashAlgorithmName.SHA256);
                var names = new SubjectAlternativeNameBuilder();
                names.AddIpAddress(IPAddress.Loopback);
                request.CertificateExtensions.Add(names.Build());
                request.CertificateExtensions.Add(new X509BasicConstraintsExtension(false, false, 0, false));
                var serial = new byte[8];
                RandomNumberGenerator.Fill(serial);
                using (var signed = request.Create(authority, DateTimeOffset.UtcNow.AddHours(-1), DateTimeOffset.UtcNow.AddHours(12), serial))
                {
                    File.WriteAllText(certPath, signed.ExportCertificatePem());
                    File.WriteAllText(keyPath, key.ExportPkcs8PrivateKeyPem());
                }
            }
        }
    }
}
#endif
