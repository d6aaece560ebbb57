"""BatchVerifier.verify releases the GIL while it verifies, and holds what
it reads: other Python threads run meanwhile, and one that empties the list
being verified changes nothing the batch sees."""

import threading
import time

import tevfx
from tevfx import secp256k1fx as s


def _batch(keys, count):
    """`count` spends of one output, each of its own transaction (so that
    each needs a recovery of its own, not a cached one)."""
    signer = keys[0]
    utxo = s.TransferOutput(amount=7, threshold=1, addresses=[signer.address])
    spend = s.TransferInput(amount=7, signature_indices=[0])
    txs = [b"pay 7, %d" % n for n in range(count)]
    return [(tx, spend, tevfx.sign(tx, [signer]), utxo) for tx in txs]


def test_other_threads_run_while_a_batch_verifies(keys):
    verifier = tevfx.BatchVerifier(tevfx.Extension(), threads=1)
    items = _batch(keys, 4000)
    stamps = []
    done = threading.Event()

    def tick():
        # Each stamp needs the GIL: none can be taken while verify holds it.
        while not done.is_set():
            time.sleep(0.0005)
            stamps.append(time.perf_counter())

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.perf_counter()
        results = verifier.verify(items)
        end = time.perf_counter()
    finally:
        done.set()
        ticker.join()
    assert results == [None] * len(items)
    # The middle half of the call, away from the handovers at its ends.
    low, high = start + (end - start) / 4, end - (end - start) / 4
    assert end - start > 0.01, "the batch was too quick to tell"
    inside = [t for t in stamps if low < t < high]
    assert inside, "no Python thread ran while the batch verified"


def test_a_list_emptied_meanwhile_changes_nothing(keys):
    verifier = tevfx.BatchVerifier(tevfx.Extension(), threads=2)
    for _ in range(3):
        items = _batch(keys, 3000)
        # Fresh records each, so that emptying the list frees them unless
        # the verifier holds them.
        items = [(tx, s.TransferInput(amount=7, signature_indices=[0]), cred,
                  s.TransferOutput(amount=7, threshold=1, addresses=[keys[0].address]))
                 for tx, _, cred, _ in items]
        started = threading.Event()

        def empty():
            started.wait()
            items.clear()

        emptier = threading.Thread(target=empty)
        emptier.start()
        started.set()
        results = verifier.verify(items)
        emptier.join()
        assert results == [None] * 3000


def test_a_utxo_list_emptied_meanwhile_changes_nothing(keys):
    verifier = tevfx.BatchVerifier(tevfx.Extension(), threads=2)
    op = s.MintOperation(mint_input=s.Input(signature_indices=[0]),
                         mint_output=s.MintOutput(threshold=1, addresses=[keys[0].address]),
                         transfer_output=s.TransferOutput(amount=1, threshold=1,
                                                          addresses=[keys[1].address]))
    txs = [b"mint %d" % n for n in range(2000)]
    creds = [tevfx.sign(tx, [keys[0]]) for tx in txs]
    for _ in range(3):
        # Each item's own list of fresh outputs, emptied while the batch runs.
        lists = [[s.MintOutput(threshold=1, addresses=[keys[0].address])] for _ in txs]
        items = [(tx, op, cred, utxos) for tx, cred, utxos in zip(txs, creds, lists)]
        started = threading.Event()

        def empty():
            started.wait()
            for utxos in lists:
                utxos.clear()

        emptier = threading.Thread(target=empty)
        emptier.start()
        started.set()
        results = verifier.verify(items)
        emptier.join()
        assert results == [None] * len(items)
