#!/usr/bin/env python3
"""Writes the structured seed inputs of the fuzz targets that read their input
with libFuzzer's FuzzedDataProvider (codec, fx_verify, keychain_spend), and
the raw seeds of the unmarshal target (a kind byte, then the bytes read).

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


# --- fx_verify -------------------------------------------------------------
# Reading order: clock seconds, nanoseconds, before-1970?, transaction
# choice, no transaction?, owners (lock time choice, address count and
# picks, keep unsorted?, random threshold?, threshold), indices (random
# count?, each: random?, value; keep unsorted?), signatures (random count?,
# each: pool key, kind), amount (zero?, value - 1), input amount, two mint
# output changes, the produced transfer output's amount and owners, the three
# argument passes, and one consumed-output count per Fx. Zero is the common
# choice everywhere, so a seed stops after its last non-zero choice.
ADDR_POOL0, ADDR_EMPTY, ADDR_SUITE, ADDR_SUITE2 = 0, 4, 5, 6
LOCK_ZERO, LOCK_NOW, LOCK_NEXT = 0, 1, 2
SIG_BY_OWNER, SIG_OTHER_KEY, SIG_RAW, SIG_OTHER_HASH, SIG_MALLEATED = 0, 6, 7, 8, 9
CLOCK_2019 = 1547915117  # 2019-01-19 16:25:17 UTC, the conformance programs' clock


def fx_seed(addrs, threshold, idx, sigs, amount=1, input_amount=0, lock=LOCK_ZERO):
    s = Seed().uint(CLOCK_2019, 4).uint(3, 4).choice(0)  # clock, not before 1970
    s.choice(0).choice(0)  # the fixed transaction bytes, a transaction is given
    s.choice(lock).choice(len(addrs))
    for a in addrs:
        s.choice(a)
    s.choice(0).choice(0).choice(threshold)  # sorted, threshold in range
    s.choice(0)  # as many indices as the threshold
    for i in idx:
        s.choice(0).choice(i)
    s.choice(0).choice(0)  # sorted, as many signatures as indices
    for kind in sigs:
        s.choice(0).choice(kind)
    s.choice(0).uint(amount - 1, 4).choice(input_amount)
    return s


# The conformance programs' transfer: one fixed address, one fixed signature.
write("fx_verify", "suite_transfer", fx_seed([ADDR_SUITE], 1, [0], [SIG_BY_OWNER]))
# Both fixed addresses, two signatures; then the second by another key.
write("fx_verify", "suite_two_signers",
      fx_seed([ADDR_SUITE, ADDR_SUITE2], 2, [0, 1], [SIG_BY_OWNER, SIG_BY_OWNER]))
write("fx_verify", "suite_wrong_second",
      fx_seed([ADDR_SUITE, ADDR_SUITE2], 2, [0, 1], [SIG_BY_OWNER, SIG_OTHER_KEY]))
# Pool keys: two of three owners sign, one malleated; another hash; raw bytes.
write("fx_verify", "pool_two_of_three",
      fx_seed([0, 1, 2], 2, [0, 2], [SIG_BY_OWNER, SIG_MALLEATED]))
write("fx_verify", "pool_other_hash", fx_seed([3], 1, [0], [SIG_OTHER_HASH]))
write("fx_verify", "pool_raw_signature", fx_seed([1], 1, [0], [SIG_RAW]))
# The all-zero owner address; a lock one second after the clock; unequal amounts.
write("fx_verify", "empty_address_owner", fx_seed([ADDR_EMPTY], 1, [0], [SIG_OTHER_KEY]))
write("fx_verify", "time_locked", fx_seed([ADDR_SUITE], 1, [0], [SIG_BY_OWNER], lock=LOCK_NEXT))
write("fx_verify", "mismatched_amounts",
      fx_seed([ADDR_SUITE], 1, [0], [SIG_BY_OWNER], amount=1, input_amount=15))
# The input holding less than the output: amount 5, input amount 2.
write("fx_verify", "input_below_output",
      fx_seed([ADDR_SUITE], 1, [0], [SIG_BY_OWNER], amount=5, input_amount=14).uint(2, 8))
# Anyone can spend: no owners, no signatures.
write("fx_verify", "no_owners", fx_seed([], 0, [], []))


# --- keychain_spend --------------------------------------------------------
# Reading order: number of keys added, each key's pool position, how many go
# to NewKeychain (the rest are added one by one), the time, the lock time
# choice, address count and picks, keep unsorted?, threshold, zero amount?,
# amount - 1, the output kind (0-4 transfer, 5-8 mint, 9 another kind,
# 10 typed null, 11 nothing), transaction length and bytes.
def keychain_seed(keys, addrs, threshold, kind=0, time=54321, lock=LOCK_ZERO, at_start=0):
    s = Seed().choice(len(keys))
    for k in keys:
        s.choice(k)
    s.choice(at_start).uint(time, 4).choice(lock).choice(len(addrs))
    for a in addrs:
        s.choice(a)
    s.choice(0).choice(threshold).choice(0).uint(12344, 4).choice(kind)
    return s.choice(6).raw(bytes(range(6)))


write("keychain_spend", "transfer_both_held", keychain_seed([0, 1], [0, 1], 2, lock=LOCK_NOW))
write("keychain_spend", "transfer_one_of_two_held", keychain_seed([1], [0, 1], 2))
write("keychain_spend", "transfer_first_held_wins", keychain_seed([1, 0], [0, 1], 1, at_start=2))
write("keychain_spend", "transfer_locked", keychain_seed([0, 1], [0, 1], 2, lock=LOCK_NEXT))
write("keychain_spend", "mint_both_held", keychain_seed([2, 3, 2], [2, 3], 2, kind=5, time=0))
write("keychain_spend", "other_kind", keychain_seed([0], [0], 1, kind=9))
write("keychain_spend", "typed_null", keychain_seed([0], [0], 1, kind=10))
write("keychain_spend", "nothing", keychain_seed([0], [0], 1, kind=11))


# --- unmarshal -----------------------------------------------------------
# The first byte picks the kind read (see unmarshal_fuzzer.cc), the rest is
# the byte string handed to Unmarshal: version 0, then the form.
UKIND = {"OutputOwners": 0, "TransferOutput": 1, "MintOutput": 2, "Input": 3,
         "TransferInput": 4, "MintOperation": 5, "Credential": 6, "pMintOutput": 7,
         "OwnedOutput": 8, "pMintOperation": 9, "BurnOperation": 10,
         "pCredential": 11, "any": 12, "shapes": 13, "crowd": 14}


def be(value, nbytes):
    return value.to_bytes(nbytes, "big")


def uwrite(name, kind, form):
    d = os.path.join(ROOT, "unmarshal")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes([UKIND[kind]]) + b"\x00\x00" + bytes(form))


def pattern(first):
    sig = bytearray(range(first, first + 64)) + b"\x00"
    sig[0x1D], sig[0x1E] = sig[0x1E], sig[0x1D]
    sig[0x2D], sig[0x2E] = sig[0x2E], sig[0x2D]
    return bytes(sig)


UA = bytes.fromhex("51025c61fbcfc078f69334f834be6dd26d55a955")
UB = bytes.fromhex("c3344128e060128ede3523a24a461c8943ab0859")
u_owners = be(54321, 8) + be(1, 4) + be(2, 4) + UA + UB
u_indices = be(2, 4) + be(3, 4) + be(7, 4)
u_sigs = be(2, 4) + pattern(0x00) + pattern(0x40)
uwrite("credential_136", "Credential", u_sigs)
uwrite("transfer_input_22", "TransferInput", be(123456789, 8) + u_indices)
uwrite("transfer_output_66", "TransferOutput", be(12345, 8) + u_owners)
uwrite("owners", "OutputOwners", u_owners)
uwrite("mint_output", "MintOutput", u_owners)
uwrite("input", "Input", u_indices)
uwrite("mint_operation", "MintOperation",
       u_indices + u_owners + be(5, 8) + be(0, 8) + be(0, 4) + be(0, 4))
uwrite("property_mint_output", "pMintOutput", u_owners)
uwrite("owned_output", "OwnedOutput", be(0, 8) + be(0, 4) + be(0, 4))
uwrite("property_mint_operation", "pMintOperation", u_indices + u_owners + u_owners)
uwrite("burn_operation", "BurnOperation", be(1, 4) + be(0, 4))
uwrite("property_credential", "pCredential", be(1, 4) + pattern(0x40))
# Values of any kind: the type ID, then the form (IDs in registration order).
uwrite("any_transfer_output", "any", be(2, 4) + be(12345, 8) + u_owners)
uwrite("any_burn_operation", "any", be(9, 4) + u_indices)
uwrite("any_unknown_id", "any", be(10, 4))
# The first input of a kind, before anything else has read that kind (the
# name sorts first): only the version, then nothing.
uwrite("a_first_of_kind", "OwnedOutput", b"")
# Lists of arrays of numbers, of booleans and of arrays of numbers.
uwrite("shapes", "shapes", be(2, 4) + be(1, 2) + be(2, 2) + be(0xFFFF, 2) + be(0, 2)
       + be(1, 4) + bytes([1, 0, 1]) + be(1, 4) + be(7, 4) + be(8, 4))
# The costliest shapes: one of each; and records of a text and a map of 256
# 1-byte entries under a count that claims every byte left for them.
marks = be(256, 4) + bytes(range(256))
uwrite("crowd", "crowd", be(1, 4) + be(1, 2) + b"a"
       + be(1, 4) + be(1, 4) + be(1, 4) + be(0, 2)
       + be(1, 4) + be(0, 2) + be(0, 2)
       + be(1, 4) + be(1, 2)
       + be(1, 4) + be(2, 4) + bytes([0, 1])
       + be(1, 4) + be(1, 2) + b"x" + be(1, 4) + bytes([2])
       + be(1, 4) + be(5, 2) + bytes([1])
       + be(1, 4) + be(9, 4) + u_indices)
uwrite("crowd_rows_promised", "crowd", be(0, 4) * 5 + be(262, 4) + (be(0, 2) + marks) * 6)
# Refused: 2^31 - 1 addresses declared in a few bytes, a trailing byte.
uwrite("huge_count", "Input", be(0x7FFFFFFF, 4) + be(0, 4))
uwrite("trailing_byte", "Input", u_indices + b"\x00")


# set_bimap_json: one step that reads a text nested 100000 levels deep, as a
# set of texts (an array of arrays) and as a map from IDs to texts (a member
# whose value is such an array).
DEEP = b"[" * 100000 + b"]" * 100000
write("set_bimap_json", "deep_texts", Seed().choice(0).raw(DEEP))
write("set_bimap_json", "deep_named_map", Seed().choice(3).raw(b'{"1":' + DEEP + b"}"))
