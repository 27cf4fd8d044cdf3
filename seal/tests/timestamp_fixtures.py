#!/usr/bin/env python3
"""Makes the timestamp token fixtures in data/timestamp/.

A test certificate authority is made with the openssl command line (roots, intermediates and
time stamping signers with RSA and ECDSA keys), and real tokens are issued with `openssl ts
-reply`. Spoiled tokens are made from good ones by editing their DER here; where an edit
touches what is signed, the signed attributes are signed again with the signer's own key
(python3 `cryptography`), so each spoiled token breaks exactly one rule.

The expected OK line of every token meant to check is worked out here, from the DER, and
written to expected.txt beside the tokens.

Run it again to make fresh fixtures:  python3 seal/tests/timestamp_fixtures.py
"""

import datetime
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "data", "timestamp")
DATA = b"Pelorin timestamp test data\n"

# ---------------------------------------------------------------- DER, read and written


class Node:
    """One DER element: constructed ones hold their children, others their content."""

    def __init__(self, tag, content=b"", children=None):
        self.tag = tag
        self.content = content
        self.children = children

    def encode(self):
        body = b"".join(c.encode() for c in self.children) if self.children is not None else self.content
        return bytes([self.tag]) + encode_length(len(body)) + body


def encode_length(n):
    if n < 128:
        return bytes([n])
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(raw)]) + raw


def parse_one(data, at):
    tag = data[at]
    first = data[at + 1]
    at += 2
    if first < 0x80:
        length = first
    else:
        count = first & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    content = data[at:at + length]
    node = Node(tag, content)
    if tag & 0x20:
        node.children = parse_all(content)
    return node, at + length


def parse_all(data):
    out, at = [], 0
    while at < len(data):
        node, at = parse_one(data, at)
        out.append(node)
    return out


def parse(data):
    node, end = parse_one(data, 0)
    assert end == len(data)
    return node


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    values = [arcs[0] * 40 + arcs[1]] + arcs[2:]
    body = b""
    for v in values:
        part = [v & 0x7F]
        v >>= 7
        while v:
            part.append(0x80 | (v & 0x7F))
            v >>= 7
        body += bytes(reversed(part))
    return Node(0x06, body)


def oid_text(node):
    values, v = [], 0
    for b in node.content:
        v = (v << 7) | (b & 0x7F)
        if not b & 0x80:
            values.append(v)
            v = 0
    first = values[0]
    head = [min(first // 40, 2), first - 40 * min(first // 40, 2)]
    return ".".join(str(a) for a in head + values[1:])


def integer(n):
    return Node(0x02, n.to_bytes(max(1, (n.bit_length() + 8) // 8), "big", signed=True))


def seq(*children):
    return Node(0x30, children=list(children))


def octets(b):
    return Node(0x04, b)


ATTR_CONTENT_TYPE = "1.2.840.113549.1.9.3"
ATTR_MESSAGE_DIGEST = "1.2.840.113549.1.9.4"
ATTR_SIGNING_CERT = "1.2.840.113549.1.9.16.2.12"
ATTR_SIGNING_CERT_V2 = "1.2.840.113549.1.9.16.2.47"
HASH_OIDS = {"2.16.840.1.101.3.4.2.1": "sha256", "2.16.840.1.101.3.4.2.2": "sha384",
             "2.16.840.1.101.3.4.2.3": "sha512", "1.3.14.3.2.26": "sha1"}

# ---------------------------------------------------------------- the token's parts


class Reply:
    """A reply's tree with handles on the parts the edits touch."""

    def __init__(self, data):
        self.root = parse(data)
        self.token = self.root.children[1]
        self.signed = self.token.children[1].children[0]
        encap = self.signed.children[2]
        self.info_octets = encap.children[1].children[0]
        self.certs = self.signed.children[3] if self.signed.children[3].tag == 0xA0 else None
        self.signer = self.signed.children[-1].children[0]
        self.attrs = self.signer.children[3]

    def info(self):
        return parse(self.info_octets.content)

    def set_info(self, node):
        self.info_octets.content = node.encode()

    def attr(self, type_oid):
        for a in self.attrs.children:
            if oid_text(a.children[0]) == type_oid:
                return a
        return None

    def digest_name(self):
        return HASH_OIDS[oid_text(self.signer.children[2].children[0])]

    def bytes(self):
        return self.root.encode()

    def bare(self):
        return self.token.encode()


def resign(reply, key, cert_der=None, signature_alg=None):
    """Makes the message digest, the signing certificate and the signature right again for
    the token's info and signed attributes as they now stand; with cert_der, that
    certificate (of the same key) takes the signer's place."""
    if cert_der is not None:
        cert = parse(cert_der)
        tbs = cert.children[0]
        off = 1 if tbs.children[0].tag == 0xA0 else 0
        serial, issuer = tbs.children[off], tbs.children[off + 2]
        old = reply.signer.children[1]
        for i, c in enumerate(reply.certs.children):
            c_tbs = c.children[0]
            c_off = 1 if c_tbs.children[0].tag == 0xA0 else 0
            if c_tbs.children[c_off].encode() == old.children[1].encode():
                reply.certs.children[i] = cert
        reply.signer.children[1] = seq(issuer, serial)
        v2 = reply.attr(ATTR_SIGNING_CERT_V2)
        entry = v2.children[1].children[0].children[0].children[0]
        if entry.children[0].tag == 0x30:  # the hash algorithm, then the hash
            entry.children[1].content = hashlib.new(HASH_OIDS[oid_text(entry.children[0].children[0])],
                                                    cert_der).digest()
        else:  # the hash alone: SHA-256
            entry.children[0].content = hashlib.sha256(cert_der).digest()
    digest_name = reply.digest_name()
    md = reply.attr(ATTR_MESSAGE_DIGEST)
    md.children[1].children[0].content = hashlib.new(digest_name, reply.info_octets.content).digest()
    signed = Node(0x31, children=reply.attrs.children).encode()
    if signature_alg is not None:
        reply.signer.children[4] = seq(oid(signature_alg[0]))
        digest_name = signature_alg[1]
    algorithm = {"sha256": hashes.SHA256(), "sha384": hashes.SHA384(), "sha512": hashes.SHA512()}[digest_name]
    if isinstance(key, ec.EllipticCurvePrivateKey):
        signature = key.sign(signed, ec.ECDSA(algorithm))
    else:
        signature = key.sign(signed, padding.PKCS1v15(), algorithm)
    reply.signer.children[5].content = signature


def expected_line(reply, signer_cn):
    info = reply.info()
    parts = info.children
    hash_name = HASH_OIDS[oid_text(parts[2].children[0].children[0])]
    hashed = parts[2].children[1].content
    serial = int.from_bytes(parts[3].content, "big", signed=True)
    t = parts[4].content.decode()
    when = f"{t[0:4]}-{t[4:6]}-{t[6:8]}T{t[8:10]}:{t[10:12]}:{t[12:14]}Z"
    return f"timestamp by {signer_cn} at {when}, serial {serial}, over {hash_name} {hashed.hex()}"

# ---------------------------------------------------------------- the authority


REQ_CNF = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
"""

EXTENSIONS = """
[root]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[root_pl0]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_not_ca]
basicConstraints = critical,CA:false
keyUsage = critical,keyCertSign,digitalSignature
[ca_no_certsign]
basicConstraints = critical,CA:true
keyUsage = critical,digitalSignature,cRLSign
[ca_unknown_critical]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
1.3.6.1.4.1.55555.1 = critical,ASN1:UTF8String:not understood
[tsa]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
[tsa_noncritical]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = timeStamping
[tsa_two_purposes]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping,serverAuth
[tsa_no_eku]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
"""

TSA_CNF = """[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {serial}
crypto_device = builtin
signer_digest = {signer_digest}
default_policy = 1.3.6.1.4.1.55555.2.1
digests = sha1, sha256, sha384, sha512
ess_cert_id_alg = {ess}
ess_cert_id_chain = no
{extra}
"""


class Authority:
    def __init__(self, work):
        self.work = work
        self.serial = 100
        with open(self.path("req.cnf"), "w") as f:
            f.write(REQ_CNF + EXTENSIONS)
        with open(self.path("ext.cnf"), "w") as f:
            f.write(EXTENSIONS)

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, *args):
        subprocess.run(["openssl", *args], check=True, cwd=self.work, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def key(self, name, kind):
        if kind == "rsa":
            self.run("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", name + ".key")
        else:
            self.run("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + kind, "-out", name + ".key")

    def root(self, name, cn, kind="P-256", section="root", md="sha256"):
        self.key(name, kind)
        self.run("req", "-x509", "-new", "-key", name + ".key", "-subj", "/O=Pelorin Test/CN=" + cn, "-days", "36500",
                 "-config", "req.cnf", "-extensions", section, "-" + md, "-out", name + ".pem")

    def issue(self, name, cn, issuer, section, kind="P-256", days="36500", md="sha256", key_of=None):
        if key_of is None:
            self.key(name, kind)
        key = (key_of or name) + ".key"
        self.serial += 1
        self.run("req", "-new", "-key", key, "-subj", "/O=Pelorin Test/CN=" + cn, "-config", "req.cnf",
                 "-out", name + ".csr")
        self.run("x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey", issuer + ".key",
                 "-set_serial", str(self.serial), "-days", days, "-extfile", "ext.cnf", "-extensions", section,
                 "-" + md, "-out", name + ".pem")

    def der(self, name):
        return subprocess.run(["openssl", "x509", "-in", self.path(name + ".pem"), "-outform", "DER"], check=True,
                              capture_output=True).stdout

    def pem(self, *names):
        return "".join(open(self.path(n + ".pem")).read() for n in names)

    def private_key(self, name):
        with open(self.path(name + ".key"), "rb") as f:
            return serialization.load_pem_private_key(f.read(), password=None)

    def stamp(self, signer, chain, hash_name="sha256", nonce=True, cert=True, signer_digest="sha256",
              ess="sha256", extra="", serial=1):
        """One real reply from `openssl ts -reply`."""
        with open(self.path("serial"), "w") as f:
            f.write("%02x\n" % (serial - 1))  # the authority adds one before it uses it
        with open(self.path("tsa.cnf"), "w") as f:
            f.write(TSA_CNF.format(serial=self.path("serial"), signer_digest=signer_digest, ess=ess, extra=extra))
        with open(self.path("data.txt"), "wb") as f:
            f.write(DATA)
        query = ["ts", "-query", "-data", "data.txt", "-" + hash_name, "-out", "q.tsq"]
        if not nonce:
            query.append("-no_nonce")
        if cert:
            query.append("-cert")
        self.run(*query)
        with open(self.path("chain.pem"), "w") as f:
            f.write(self.pem(*chain))
        args = ["ts", "-reply", "-config", "tsa.cnf", "-queryfile", "q.tsq", "-signer", signer + ".pem",
                "-inkey", signer + ".key", "-out", "r.tsr"]
        if chain:
            args += ["-chain", "chain.pem"]
        self.run(*args)
        with open(self.path("r.tsr"), "rb") as f:
            return f.read()


def main():
    if shutil.which("openssl") is None:
        sys.exit("the openssl command line tool is needed")
    work = tempfile.mkdtemp(prefix="tsa-fixtures-")
    try:
        make(Authority(work))
    finally:
        shutil.rmtree(work)


def make(ca):
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    files = {}
    expected = []

    def put(name, data):
        files[name] = data

    # The main authority: an RSA root, an EC intermediate, an RSA and an EC signer.
    ca.root("root", "Pelorin Test Root", kind="rsa")
    ca.issue("inter", "Pelorin Test Intermediate", "root", "ca")
    ca.issue("tsa_rsa", "Pelorin Test TSA RSA", "inter", "tsa", kind="rsa", days="3650")
    ca.issue("tsa_ec", "Pelorin Test TSA EC", "inter", "tsa", kind="P-384", days="3650")
    # Certificates of the RSA signer's own key that must not be taken for it.
    ca.issue("tsa_noncritical", "Pelorin Test TSA RSA", "inter", "tsa_noncritical", days="3650", key_of="tsa_rsa")
    ca.issue("tsa_two_purposes", "Pelorin Test TSA RSA", "inter", "tsa_two_purposes", days="3650", key_of="tsa_rsa")
    ca.issue("tsa_no_eku", "Pelorin Test TSA RSA", "inter", "tsa_no_eku", days="3650", key_of="tsa_rsa")
    ca.issue("tsa_twin", "Pelorin Test TSA RSA", "inter", "tsa", days="3650", key_of="tsa_rsa")

    put("data.txt", DATA)
    put("roots.pem", ("Trusted roots for the timestamp tests; text around the block is ignored.\n\n" +
                      ca.pem("root") + "\nend of file\n").encode())
    put("signer-only.pem", ca.pem("tsa_rsa").encode())

    rsa_key = ca.private_key("tsa_rsa")

    # Good tokens, as the authority gave them.
    good = ca.stamp("tsa_rsa", ["inter"], serial=1)
    put("good-rsa-sha256.tsr", good)
    expected.append(("good-rsa-sha256.tsr", expected_line(Reply(good), "Pelorin Test TSA RSA")))
    put("good-rsa-sha256.tst", Reply(good).bare())
    nonce_node = Reply(good).info().children[5]
    assert nonce_node.tag == 0x02
    nonce = int.from_bytes(nonce_node.content, "big", signed=True)
    put("good-rsa-sha256.nonce", str(nonce).encode())

    ec384 = ca.stamp("tsa_ec", ["inter"], hash_name="sha384", signer_digest="sha384", ess="sha512", serial=2,
                     extra="accuracy = secs:1, millisecs:500\nordering = yes\ntsa_name = yes")
    put("good-ec-sha384.tsr", ec384)
    expected.append(("good-ec-sha384.tsr", expected_line(Reply(ec384), "Pelorin Test TSA EC")))

    rsa512 = ca.stamp("tsa_rsa", ["inter"], hash_name="sha512", signer_digest="sha512", ess="sha1", nonce=False,
                      serial=3)
    put("good-rsa-sha512-v1.tsr", rsa512)
    expected.append(("good-rsa-sha512-v1.tsr", expected_line(Reply(rsa512), "Pelorin Test TSA RSA")))

    # The same token signed over sha256WithRSAEncryption instead of rsaEncryption.
    r = Reply(good)
    resign(r, rsa_key, signature_alg=("1.2.840.113549.1.1.11", "sha256"))
    put("good-rsa-with-sha256.tsr", r.bytes())
    expected.append(("good-rsa-with-sha256.tsr", expected_line(r, "Pelorin Test TSA RSA")))

    # A non-critical extension of the token's info is passed over; a critical one is not.
    for name, critical in (("info-extension.tsr", False), ("info-extension-critical.tsr", True)):
        r = Reply(good)
        info = r.info()
        ext = [oid("1.3.6.1.4.1.55555.3")] + ([Node(0x01, b"\xff")] if critical else []) + [octets(b"\x05\x00")]
        info.children.append(Node(0xA1, children=[seq(*ext)]))
        r.set_info(info)
        resign(r, rsa_key)
        put(name, r.bytes())
        if not critical:
            expected.append((name, expected_line(r, "Pelorin Test TSA RSA")))

    # Status 1, granted with modifications, is taken like 0.
    r = Reply(good)
    r.root.children[0].children[0] = integer(1)
    put("status-1.tsr", r.bytes())
    expected.append(("status-1.tsr", expected_line(r, "Pelorin Test TSA RSA")))

    # A rejection the authority gave for a hash it does not take.
    put("status-2.tsr", ca.stamp("tsa_rsa", ["inter"], hash_name="md5"))

    # Imprints and digests over SHA-1.
    put("sha1-imprint.tsr", ca.stamp("tsa_rsa", ["inter"], hash_name="sha1"))
    put("sha1-signer-digest.tsr", ca.stamp("tsa_rsa", ["inter"], signer_digest="sha1"))
    # A token that carries no certificate.
    put("no-certificates.tsr", ca.stamp("tsa_rsa", ["inter"], cert=False))

    # Flipped bytes.
    def flipped(edit):
        r = Reply(good)
        edit(r)
        return r.bytes()

    def flip_imprint(r):
        info = r.info()
        hashed = info.children[2].children[1]
        hashed.content = bytes([hashed.content[0] ^ 1]) + hashed.content[1:]
        r.set_info(info)

    def flip_signature(r):
        s = r.signer.children[5]
        s.content = s.content[:10] + bytes([s.content[10] ^ 0x40]) + s.content[11:]

    def flip_message_digest(r):
        v = r.attr(ATTR_MESSAGE_DIGEST).children[1].children[0]
        v.content = bytes([v.content[0] ^ 1]) + v.content[1:]

    def flip_signing_certificate(r):
        entry = r.attr(ATTR_SIGNING_CERT_V2).children[1].children[0].children[0].children[0]
        h = entry.children[0]
        h.content = bytes([h.content[0] ^ 1]) + h.content[1:]

    put("flip-imprint.tsr", flipped(flip_imprint))
    put("flip-signature.tsr", flipped(flip_signature))
    put("flip-message-digest.tsr", flipped(flip_message_digest))
    put("flip-signing-certificate.tsr", flipped(flip_signing_certificate))

    # A signed attribute with two values.
    def two_content_types(r):
        values = r.attr(ATTR_CONTENT_TYPE).children[1]
        values.children.append(values.children[0])
    put("attribute-two-values.tsr", flipped(two_content_types))

    # Parts of the signed data outside what is signed.
    def unreadable_certificate(r):
        r.certs.children[-1] = seq(integer(1))
    put("certificate-unreadable.tsr", flipped(unreadable_certificate))

    def not_a_certificate(r):
        r.certs.children.append(octets(b"not a certificate"))
    put("certificate-not-sequence.tsr", flipped(not_a_certificate))

    def mismatched_algorithm(r):
        r.signer.children[4] = seq(oid("1.2.840.10045.4.3.2"))
    put("signature-algorithm-mismatch.tsr", flipped(mismatched_algorithm))

    # The signer named by its subject key identifier instead of issuer and serial.
    r = Reply(good)
    skid = subprocess.run(["openssl", "x509", "-in", ca.path("tsa_rsa.pem"), "-noout", "-ext", "subjectKeyIdentifier"],
                          check=True, capture_output=True, text=True).stdout.splitlines()[1].strip()
    r.signer.children[1] = Node(0x80, bytes.fromhex(skid.replace(":", "")))
    put("signer-by-key-id.tsr", r.bytes())
    expected.append(("signer-by-key-id.tsr", expected_line(r, "Pelorin Test TSA RSA")))

    # Signed attributes given twice, missing or naming something else, signed again.
    def content_type_twice(r):
        r.attrs.children.append(r.attr(ATTR_CONTENT_TYPE))
    put("attribute-twice.tsr", flipped(content_type_twice))

    r = Reply(good)
    r.attrs.children.remove(r.attr(ATTR_SIGNING_CERT_V2))
    resign(r, rsa_key)
    put("no-signing-certificate.tsr", r.bytes())

    r = Reply(good)
    r.attr(ATTR_CONTENT_TYPE).children[1].children[0] = oid("1.2.840.113549.1.7.1")
    resign(r, rsa_key)
    put("content-type-data.tsr", r.bytes())

    r = Reply(good)
    entry = r.attr(ATTR_SIGNING_CERT_V2).children[1].children[0].children[0].children[0]
    entry.children = [seq(oid("1.3.14.3.2.26")), octets(hashlib.sha1(ca.der("tsa_rsa")).digest())]
    resign(r, rsa_key)
    put("signing-certificate-sha1.tsr", r.bytes())

    # The signer's certificate swapped for another of the same key: the signature still
    # verifies, but the signing certificate attribute names the first.
    r = Reply(good)
    twin = parse(ca.der("tsa_twin"))
    tbs = twin.children[0]
    for i, c in enumerate(r.certs.children):
        if c.encode() == ca.der("tsa_rsa"):
            r.certs.children[i] = twin
    r.signer.children[1] = seq(tbs.children[3], tbs.children[1])
    put("other-certificate-same-key.tsr", r.bytes())

    # Signers not fit for time stamping, signed again by the same key.
    for name, cert in (("eku-noncritical.tsr", "tsa_noncritical"), ("eku-two-purposes.tsr", "tsa_two_purposes"),
                       ("eku-missing.tsr", "tsa_no_eku")):
        r = Reply(good)
        resign(r, rsa_key, cert_der=ca.der(cert))
        put(name, r.bytes())

    # Dated outside the signer's validity (the root is still valid in 2099).
    for name, when in (("dated-after-signer.tsr", b"20990101000000Z"), ("dated-before-signer.tsr", b"20000101000000Z")):
        r = Reply(good)
        info = r.info()
        info.children[4].content = when
        r.set_info(info)
        resign(r, rsa_key)
        put(name, r.bytes())

    # An imprint that names SHA-384 but holds 32 bytes.
    r = Reply(good)
    info = r.info()
    info.children[2].children[0].children[0] = oid("2.16.840.1.101.3.4.2.2")
    r.set_info(info)
    resign(r, rsa_key)
    put("sha384-named-32-bytes.tsr", r.bytes())

    # Path length: a root allowing no authority below it.
    ca.root("root_pl0", "Pelorin Test Root Pathlen 0", section="root_pl0")
    ca.issue("inter_pl0", "Pelorin Test Intermediate Under Pathlen 0", "root_pl0", "ca")
    ca.issue("tsa_pl0_deep", "Pelorin Test TSA Deep", "inter_pl0", "tsa", days="3650")
    ca.issue("tsa_pl0_direct", "Pelorin Test TSA Direct", "root_pl0", "tsa", days="3650")
    put("root-pathlen0.pem", ca.pem("root_pl0").encode())
    put("pathlen0-deep.tsr", ca.stamp("tsa_pl0_deep", ["inter_pl0"]))
    direct = ca.stamp("tsa_pl0_direct", [])
    put("pathlen0-direct.tsr", direct)
    expected.append(("pathlen0-direct.tsr root-pathlen0.pem", expected_line(Reply(direct), "Pelorin Test TSA Direct")))

    # An intermediate signed over SHA-1, and a root signed over SHA-1.
    ca.issue("inter_sha1", "Pelorin Test Intermediate SHA-1", "root", "ca", md="sha1")
    ca.issue("tsa_sha1_inter", "Pelorin Test TSA Under SHA-1", "inter_sha1", "tsa", days="3650")
    put("sha1-intermediate.tsr", ca.stamp("tsa_sha1_inter", ["inter_sha1"]))
    ca.root("root_sha1", "Pelorin Test Root SHA-1", md="sha1")
    ca.issue("tsa_sha1_root", "Pelorin Test TSA Under SHA-1 Root", "root_sha1", "tsa", days="3650")
    put("root-sha1.pem", ca.pem("root_sha1").encode())
    sha1_root = ca.stamp("tsa_sha1_root", [])
    put("sha1-root.tsr", sha1_root)
    expected.append(("sha1-root.tsr root-sha1.pem", expected_line(Reply(sha1_root), "Pelorin Test TSA Under SHA-1 Root")))

    # Issuers that may not issue: not an authority, no certificate signing, an extension
    # marked critical that the check does not understand.
    for name, section in (("issuer-not-authority.tsr", "ca_not_ca"), ("issuer-no-certsign.tsr", "ca_no_certsign"),
                          ("unknown-critical-extension.tsr", "ca_unknown_critical")):
        ca.issue("bad_" + section, "Pelorin Test Bad Issuer " + section, "root", section)
        ca.issue("tsa_" + section, "Pelorin Test TSA Under " + section, "bad_" + section, "tsa", days="3650")
        put(name, ca.stamp("tsa_" + section, ["bad_" + section]))

    # A chain of nine certificates below the root: eight intermediates and the signer.
    previous = "root"
    for i in range(1, 9):
        ca.issue("long%d" % i, "Pelorin Test Long %d" % i, previous, "ca")
        previous = "long%d" % i
    ca.issue("tsa_long", "Pelorin Test TSA Long", "long8", "tsa", days="3650")
    long_chain = ca.stamp("tsa_long", ["long%d" % i for i in range(8, 0, -1)])
    put("chain-of-9.tsr", long_chain)
    # With the first intermediate trusted too, the same chain has eight below a root.
    put("roots-with-long1.pem", ca.pem("root", "long1").encode())
    expected.append(("chain-of-9.tsr roots-with-long1.pem", expected_line(Reply(long_chain), "Pelorin Test TSA Long")))

    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    with open(os.path.join(OUT, "expected.txt"), "w") as f:
        f.write("# token [roots] | the line a good token checks to (roots.pem unless named)\n")
        for name, line in expected:
            f.write(name + " | " + line + "\n")


if __name__ == "__main__":
    main()
