/*
 * Builds the TLS test files by running the openssl program in the temporary folder. The
 * constructor writes a minimal request configuration and makes two self-signed CAs. It then makes
 * a server and a client key pair, each signed by the first CA with its own extension file, and
 * last an encrypted copy of the client key. Every step goes through run(), which throws with
 * openssl's merged output on any failure, so a half-made set never reaches a test. The order is
 * required: signing reads ca.pem and ca.key, and the encrypted copy reads client.key.
 */
#include "tests/support/test_certificates.h"

#include "tests/support/broker_fixture.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace panora::test {
namespace {

// A fresh EC key on the prime256v1 curve. -nodes writes it without a pass phrase.
const QStringList kNewKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

TestCertificates::TestCertificates()
{
    // QTemporaryDir reports here whether it could create the folder.
    if (!m_dir.isValid())
        throw std::runtime_error("TestCertificates: no temporary folder");
    // A configuration of our own: the system's may add extensions of its own to every request.
    writeFile("req.cnf", "[req]\ndistinguished_name = dn\n[dn]\n"
                         "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                         "subjectKeyIdentifier = hash\n");
    // The first CA must exist before makeSigned, which signs with ca.pem and ca.key. other-ca is
    // made the same way but signs nothing here.
    makeCa("ca");
    makeCa("other-ca");
    // The subjectAltName lists both the name and the loopback address, so a test may connect by
    // either one.
    makeSigned("server", "localhost",
               "basicConstraints = CA:FALSE\nkeyUsage = digitalSignature\nextendedKeyUsage = serverAuth\n"
               "subjectAltName = DNS:localhost,IP:127.0.0.1\n");
    makeSigned("client", "panora-test-client",
               "basicConstraints = CA:FALSE\nkeyUsage = digitalSignature\nextendedKeyUsage = clientAuth\n");
    // Re-encrypts client.key with AES-256-CBC under the pass phrase "panora". client.key itself
    // stays unencrypted.
    run({QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("client.key"), QStringLiteral("-aes-256-cbc"),
         QStringLiteral("-passout"), QStringLiteral("pass:panora"), QStringLiteral("-out"),
         QStringLiteral("client-encrypted.key")});
}

void TestCertificates::run(const QStringList& arguments) const
{
    // Looked up on every call. An empty result means no candidate was found.
    const QString openssl = findProgram({QStringLiteral("openssl"), QStringLiteral("/usr/bin/openssl")});
    if (openssl.isEmpty())
        throw std::runtime_error("openssl not found");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Relative names such as "client.key" in the arguments resolve inside the temporary folder.
    process.setWorkingDirectory(m_dir.path());
    process.start(openssl, arguments);
    // A timeout after 30 s, a crash and a non-zero exit all throw. The message carries stdout and
    // stderr together because the channels are merged.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.join(u' ').toStdString() + " failed:\n"
                                 + process.readAll().toStdString());
}

void TestCertificates::writeFile(const char* name, const QByteArray& text) const
{
    QFile file(path(name));
    // A short write counts as failure. Truncate replaces any earlier content.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error(std::string("TestCertificates: cannot write ") + name);
}

void TestCertificates::makeCa(const char* name) const
{
    const QString n = QString::fromLatin1(name);
    // req -x509 makes a self-signed certificate in one step, taking its extensions from the [ca]
    // section of req.cnf.
    run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), path("req.cnf"),
                    QStringLiteral("-extensions"), QStringLiteral("ca")}
        + kNewKey
        + QStringList{QStringLiteral("-keyout"), n + QStringLiteral(".key"), QStringLiteral("-out"), n + QStringLiteral(".pem"),
                      QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                      QStringLiteral("/CN=Panora test ") + n});
}

void TestCertificates::makeSigned(const char* name, const char* commonName, const QByteArray& extensions) const
{
    const QString n = QString::fromLatin1(name);
    // Written first, because the x509 step below reads it through -extfile.
    writeFile((std::string(name) + ".ext").c_str(), extensions);
    // The request carries the new key and a subject holding only the common name.
    run(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), path("req.cnf")} + kNewKey
        + QStringList{QStringLiteral("-keyout"), n + QStringLiteral(".key"), QStringLiteral("-out"), n + QStringLiteral(".csr"),
                      QStringLiteral("-subj"), QStringLiteral("/CN=") + QString::fromLatin1(commonName)});
    // Signed by "ca" only. -CAcreateserial makes a serial file beside ca.pem when none exists yet,
    // and -days 2 gives the two-day validity.
    run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), n + QStringLiteral(".csr"), QStringLiteral("-CA"),
         QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
         QStringLiteral("-out"), n + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
         n + QStringLiteral(".ext")});
}

} // namespace panora::test
