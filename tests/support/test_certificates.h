#pragma once
// Certificates for TLS tests, made with the openssl program into a temporary folder: a CA, a
// broker certificate for localhost and 127.0.0.1 signed by it, a client certificate signed by it,
// and a second CA that signed neither. Keys are EC P-256, unencrypted but for one copy of the
// client key under a pass phrase; valid for two days.
#include <QString>
#include <QTemporaryDir>

namespace panora::test {

class TestCertificates {
public:
    // Throws std::runtime_error when openssl is missing or fails.
    TestCertificates();

    QString caFile() const { return path("ca.pem"); }
    QString otherCaFile() const { return path("other-ca.pem"); }
    QString serverCertFile() const { return path("server.pem"); }
    QString serverKeyFile() const { return path("server.key"); }
    QString clientCertFile() const { return path("client.pem"); }
    QString clientKeyFile() const { return path("client.key"); }
    QString encryptedClientKeyFile() const { return path("client-encrypted.key"); }
    QString folder() const { return m_dir.path(); }

private:
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    void run(const QStringList& arguments) const;
    void writeFile(const char* name, const QByteArray& text) const;
    void makeCa(const char* name) const;
    void makeSigned(const char* name, const char* commonName, const QByteArray& extensions) const;

    QTemporaryDir m_dir;
};

} // namespace panora::test
