#!/usr/bin/env python3
"""Writes the structured seed inputs of the fuzz targets that read their input
with libFuzzer's FuzzedDataProvider (codec, fx_verify, keychain_spend).

The provider takes integers from the end of the input (most significant byte
first) and byte runs from the front, so each seed is written as a list of
choices in the order the target reads them. Run from anywhere; it rewrites
fuzz/corpus/<target>/<seed> for the seeds below and leaves other files alone.
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the provider consumes them

    def uint(self, value, nbytes):
        for shift in range((nbytes - 1) * 8, -1, -8):
            self.back.append((value >> shift) & 0xFF)
        return self

    def choice(self, value):  # ConsumeIntegralInRange with a range below 256
        return self.uint(value, 1)

    def raw(self, data):  # ConsumeBytes
        self.front += bytes(data)
        return self

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def write(target, name, seed):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(seed.data())


# --- codec ---------------------------------------------------------------
# Reading order: default limit?, [limit], registered version, other version?,
# [version], then the value: kind, how (0 null, 1 by value, else reference),
# fields.
KIND = {"nothing": 0, "OutputOwners": 1, "TransferOutput": 2, "MintOutput": 3,
        "Input": 4, "TransferInput": 5, "MintOperation": 6, "Credential": 7,
        "pMintOutput": 8, "OwnedOutput": 9, "pMintOperation": 10,
        "BurnOperation": 11, "pCredential": 12, "Envelope": 13}
REF, NULL, VALUE = 2, 0, 1


def manager(s, version=0, limit=None):
    if limit is None:
        s.choice(1)
    else:
        s.choice(0).uint(limit, 2)
    s.uint(version, 2).choice(1)  # the registered version is the one used
    return s


def address(s, first_byte):
    return s.choice(first_byte)  # picks below 200 give an address [b % 4, 0...]


def full_address(s, addr):
    s.choice(255)
    for b in addr:
        s.choice(b)
    return s


def owners(s, locktime, threshold, addrs):
    s.uint(locktime, 8).uint(threshold, 4).choice(len(addrs))
    for a in addrs:
        full_address(s, a)
    return s


def indices(s, idx):
    s.choice(len(idx))
    for i in idx:
        s.uint(i, 4)
    return s


A1 = bytes([0x01] + [0] * 19)
A2 = bytes([0x02] + [0] * 19)

# A TransferInput of amount 123456789 with indices 3 and 7: 22 bytes.
s = manager(Seed()).choice(KIND["TransferInput"]).choice(REF).uint(123456789, 8)
write("codec", "transfer_input", indices(s, [3, 7]))
# A TransferOutput of 12345, lock time 54321, threshold 1, two addresses: 64 bytes.
s = manager(Seed()).choice(KIND["TransferOutput"]).choice(REF).uint(12345, 8)
write("codec", "transfer_output", owners(s, 54321, 1, [A1, A2]))
# The same under version 258 and a limit that leaves no room for the payload.
s = manager(Seed(), version=258, limit=10).choice(KIND["TransferOutput"]).choice(REF)
write("codec", "over_limit", owners(s.uint(12345, 8), 54321, 1, [A1, A2]))
# A limit of one byte: not even the version fits.
s = manager(Seed(), limit=1).choice(KIND["Input"]).choice(REF)
write("codec", "limit_below_version", indices(s, [0]))
# Nothing, and a null reference.
write("codec", "nothing", manager(Seed()).choice(KIND["nothing"]))
write("codec", "null_reference", manager(Seed()).choice(KIND["TransferOutput"]).choice(NULL))
# A credential with two signatures.
s = manager(Seed()).choice(KIND["Credential"]).choice(REF).choice(2)
write("codec", "credential", s.raw(bytes(range(65))).raw(bytes(range(65, 130))))
# A mint operation of both extensions.
s = manager(Seed()).choice(KIND["MintOperation"]).choice(REF)
s = owners(indices(s, [0]), 0, 1, [A1])
write("codec", "mint_operation", owners(s.uint(5, 8), 7, 1, [A2]))
s = manager(Seed()).choice(KIND["pMintOperation"]).choice(REF)
write("codec", "property_mint_operation", owners(owners(indices(s, [0]), 0, 1, [A1]), 0, 0, []))


def envelope(s, inner, values=(), hollows=None):
    """An envelope whose value is written by `inner`."""
    s.choice(KIND["Envelope"]).choice(REF)
    inner(s)
    s.choice(len(values))
    for v in values:
        v(s)
    if hollows is None:
        s.choice(1)
    else:
        s.choice(0).choice(hollows)
    return s


def burn(s):
    return indices(s.choice(KIND["BurnOperation"]).choice(REF), [1])


# An envelope holding a burn, then one nested in another (fine: the outer
# envelope is not a value of any kind), then three deep (recursive).
write("codec", "envelope", envelope(manager(Seed()), burn, values=[burn, burn]))
write("codec", "envelope_nested", envelope(manager(Seed()), lambda s: envelope(s, burn)))
write("codec", "envelope_recursive",
      envelope(manager(Seed()), lambda s: envelope(s, lambda t: envelope(t, burn))))
# An envelope holding a record by value (not registered) and a list of
# records that write nothing.
write("codec", "envelope_by_value",
      envelope(manager(Seed()), lambda s: indices(s.choice(KIND["BurnOperation"]).choice(VALUE), [])))
write("codec", "envelope_hollow", envelope(manager(Seed()), burn, hollows=1))
