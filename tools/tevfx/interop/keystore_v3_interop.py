#!/usr/bin/env python3
"""Version-3 keystores between the tevfx tool and a reader written apart from it.

The reader and writer here use only Python's hashlib (scrypt, PBKDF2) and
pycryptodome (AES-128-CTR, scrypt, pre-standard Keccak-256), following the
format's definition: key = KDF(password), MAC = Keccak-256(key[16:32] ||
ciphertext), secret = AES-128-CTR(key[0:16], iv) of the ciphertext.

    keystore_v3_interop.py TEVFX

1. A secret made here is imported by the tool, exported as a keystore and
   decrypted here: the same 32 bytes come back, under both scrypt readers.
2. Keystores written here (scrypt and PBKDF2) are imported by the tool,
   exported again and decrypted here: the same secret.
3. A keystore written here with a wrong MAC is refused by the tool.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import uuid

from Cryptodome.Cipher import AES
from Cryptodome.Hash import keccak
from Cryptodome.Protocol.KDF import scrypt as cd_scrypt

PASSWORD = "interop password"


def keccak256(data: bytes) -> bytes:
    h = keccak.new(digest_bits=256)
    h.update(data)
    return h.digest()


def derive(params: dict, kdf: str, password: bytes, scrypt_impl: str = "pycryptodome") -> bytes:
    salt = bytes.fromhex(params["salt"])
    if kdf == "pbkdf2":
        assert params["prf"] == "hmac-sha256"
        return hashlib.pbkdf2_hmac("sha256", password, salt, params["c"], params["dklen"])
    assert kdf == "scrypt"
    n, r, p = params["n"], params["r"], params["p"]
    if scrypt_impl == "hashlib":
        return hashlib.scrypt(password, salt=salt, n=n, r=r, p=p, dklen=params["dklen"],
                              maxmem=256 * r * (n + p + 2))
    return cd_scrypt(password, salt, params["dklen"], N=n, r=r, p=p)


def decrypt(doc: dict, password: str, scrypt_impl: str = "pycryptodome") -> bytes:
    assert doc["version"] == 3, doc
    c = doc["crypto"]
    assert c["cipher"] == "aes-128-ctr", c
    key = derive(c["kdfparams"], c["kdf"], password.encode(), scrypt_impl)
    ciphertext = bytes.fromhex(c["ciphertext"])
    if keccak256(key[16:32] + ciphertext).hex() != c["mac"]:
        raise ValueError("MAC mismatch")
    iv = bytes.fromhex(c["cipherparams"]["iv"])
    return AES.new(key[:16], AES.MODE_CTR, initial_value=iv, nonce=b"").decrypt(ciphertext)


def encrypt(secret: bytes, password: str, kdf: str, bad_mac: bool = False) -> dict:
    salt = os.urandom(32)
    if kdf == "pbkdf2":
        params = {"c": 4096, "dklen": 32, "prf": "hmac-sha256", "salt": salt.hex()}
    else:
        params = {"dklen": 32, "n": 2048, "r": 8, "p": 2, "salt": salt.hex()}
    key = derive(params, kdf, password.encode())
    iv = os.urandom(16)
    ciphertext = AES.new(key[:16], AES.MODE_CTR, initial_value=iv, nonce=b"").encrypt(secret)
    mac = keccak256(key[16:32] + ciphertext)
    if bad_mac:
        mac = bytes([mac[0] ^ 1]) + mac[1:]
    return {
        "crypto": {
            "cipher": "aes-128-ctr",
            "cipherparams": {"iv": iv.hex()},
            "ciphertext": ciphertext.hex(),
            "kdf": kdf,
            "kdfparams": params,
            "mac": mac.hex(),
        },
        "id": str(uuid.uuid4()),
        "version": 3,
    }


class Tool:
    def __init__(self, binary: str, cwd: str):
        self.binary = binary
        self.cwd = cwd

    def run(self, *args: str, stdin: bytes = b"", want: int = 0) -> subprocess.CompletedProcess:
        done = subprocess.run([self.binary, *args], cwd=self.cwd, input=stdin,
                              capture_output=True, timeout=120)
        if done.returncode != want:
            raise AssertionError(f"tevfx {' '.join(args)}: exit {done.returncode}, wanted {want}: "
                                 f"{done.stderr.decode(errors='replace')}")
        return done

    def export(self, key_file: str, out: str) -> dict:
        self.run("key", "export", "--to", "keystore-v3", key_file, "--out", out,
                 "--new-passphrase-file", "pw", "--scrypt-n", "4096")
        with open(os.path.join(self.cwd, out), encoding="utf-8") as f:
            return json.load(f)


def main() -> int:
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as cwd:
        with open(os.path.join(cwd, "pw"), "w", encoding="utf-8") as f:
            f.write(PASSWORD + "\n")
        tool = Tool(binary, cwd)

        # 1. The tool's export, read here.
        secret = os.urandom(32)
        tool.run("key", "import", "--out", "mine.key", "--unencrypted",
                 stdin=secret.hex().encode() + b"\n")
        doc = tool.export("mine.key", "mine.json")
        assert set(doc) == {"address", "crypto", "id", "version"}, doc
        assert doc["crypto"]["kdf"] == "scrypt" and doc["crypto"]["kdfparams"]["n"] == 4096, doc
        assert uuid.UUID(doc["id"]).version == 4, doc["id"]
        for impl in ("pycryptodome", "hashlib"):
            assert decrypt(doc, PASSWORD, impl) == secret, f"{impl}: another secret"
        try:
            decrypt(doc, PASSWORD + "x")
            raise AssertionError("a wrong password passed the MAC")
        except ValueError:
            pass
        os.remove(os.path.join(cwd, "mine.key"))

        # 2. Keystores written here, through the tool and back.
        for kdf in ("scrypt", "pbkdf2"):
            theirs = os.urandom(32)
            with open(os.path.join(cwd, f"{kdf}.json"), "w", encoding="utf-8") as f:
                json.dump(encrypt(theirs, PASSWORD, kdf), f, indent=4)
            tool.run("key", "import", "--from", "keystore-v3", f"{kdf}.json", "--out", f"{kdf}.key",
                     "--passphrase-file", "pw", "--new-passphrase-file", "pw")
            tool.run("key", "export", "--to", "keystore-v3", f"{kdf}.key", "--out",
                     f"{kdf}-again.json", "--passphrase-file", "pw", "--new-passphrase-file", "pw",
                     "--scrypt-n", "4096")
            with open(os.path.join(cwd, f"{kdf}-again.json"), encoding="utf-8") as f:
                again = json.load(f)
            assert decrypt(again, PASSWORD) == theirs, f"{kdf}: another secret came back"

        # 3. A wrong MAC is refused.
        with open(os.path.join(cwd, "bad.json"), "w", encoding="utf-8") as f:
            json.dump(encrypt(os.urandom(32), PASSWORD, "pbkdf2", bad_mac=True), f)
        refused = tool.run("key", "import", "--from", "keystore-v3", "bad.json", "--out", "bad.key",
                           "--passphrase-file", "pw", "--unencrypted", want=1)
        assert b"wrong password or damaged keystore" in refused.stderr, refused.stderr
        assert not os.path.exists(os.path.join(cwd, "bad.key"))
    print("keystore-v3 interop: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
