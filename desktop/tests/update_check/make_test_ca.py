#!/usr/bin/env python3
"""Makes a certificate authority for one test run and a server certificate it signs.

Usage: make_test_ca.py FOLDER

Writes FOLDER/ca.pem (the authority the tests point SSL_CERT_FILE at), FOLDER/server.pem and
FOLDER/server.key (for the loopback https double: localhost and 127.0.0.1). Fresh keys every
run; nothing of it outlives the run's folder.
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def main(folder):
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(name("Pelorin test authority")).issuer_name(
        name("Pelorin test authority")).public_key(ca_key.public_key()).serial_number(
            x509.random_serial_number()).not_valid_before(now - datetime.timedelta(hours=1)).not_valid_after(
                now + datetime.timedelta(days=2)).add_extension(x509.BasicConstraints(ca=True, path_length=0),
                                                                 critical=True).add_extension(
                                                                     x509.KeyUsage(False, False, False, False, False,
                                                                                   True, True, False, False),
                                                                     critical=True).sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    server = (x509.CertificateBuilder().subject_name(name("localhost")).issuer_name(ca.subject).public_key(
        key.public_key()).serial_number(x509.random_serial_number()).not_valid_before(
            now - datetime.timedelta(hours=1)).not_valid_after(now + datetime.timedelta(days=2)).add_extension(
                x509.SubjectAlternativeName(
                    [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                critical=False).add_extension(x509.BasicConstraints(ca=False, path_length=None),
                                              critical=True).sign(ca_key, hashes.SHA256()))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "server.pem"), "wb") as f:
        f.write(server.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "server.key"), "wb") as f:
        f.write(
            key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                              serialization.NoEncryption()))


if __name__ == "__main__":
    main(sys.argv[1])
