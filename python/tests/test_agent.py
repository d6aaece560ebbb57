"""Signing through the signing agent from Python: an agent started by the
tool, a key added, signatures and a spend signed by it that match those of
the key itself, and the agent's refusals as exception classes."""

import os
import time

import pytest

import tevfx
from tevfx.secp256k1fx import TransferOutput

from conftest import run_tool


@pytest.fixture
def agent(tmp_path):
    run = tmp_path / "run"
    socket = str(run / "agent.sock")
    _, out, _ = run_tool("agent", "start", "--socket", socket)
    assert f"socket: {socket}" in out
    yield socket
    if os.path.exists(socket):
        run_tool("agent", "stop", "--socket", socket, check=False)


def test_signatures_through_the_agent_are_those_of_the_key(agent, demo_key):
    client = tevfx.AgentClient(agent)
    assert client.add_key(demo_key, lifetime=120) == demo_key.address
    assert client.list() == [(demo_key.address, 120)]
    assert client.sign(demo_key.address, b"pay 1000") == demo_key.sign(b"pay 1000")
    digest = bytes(range(32))
    assert client.sign_hash(demo_key.address, digest) == demo_key.sign_hash(digest)
    with pytest.raises(ValueError):
        client.sign_hash(demo_key.address, b"short")

    other = tevfx.PrivateKey.from_bytes(b"\x07" * 32)
    owners = sorted([demo_key.address, other.address], key=lambda a: a.to_bytes())
    utxo = TransferOutput(amount=10, threshold=1, addresses=owners)
    spend = tevfx.Spend.create("secp256k1", b"pay 10", [utxo], [demo_key.address])
    assert client.sign_spend(spend).to_json() == spend.sign(demo_key).to_json()


# The agent's refusals with a class of their own: (class, call(client, socket path, key)).
CASES = [
    (tevfx.AgentNoSuchKey, lambda c, path, key: c.sign(key.address, b"x")),
    (tevfx.AgentLifetimeOutOfBounds, lambda c, path, key: c.add_key(key, lifetime=0)),
    (tevfx.AgentUnreachable, lambda c, path, key: tevfx.AgentClient(path + ".none")),
    # A detached agent has no terminal to ask on: a key that asks is refused.
    (tevfx.AgentNoConfirmation, lambda c, path, key: c.add_key(key, confirm=True)),
]


@pytest.mark.parametrize("cls,call", CASES, ids=[c[0].__name__ for c in CASES])
def test_each_refusal_is_its_class(agent, demo_key, cls, call):
    with pytest.raises(cls) as raised:
        call(tevfx.AgentClient(agent), agent, demo_key)
    assert isinstance(raised.value, tevfx.Error)
    # A refused key is not held.
    assert tevfx.AgentClient(agent).list() == []


def test_keys_go_on_remove_lock_and_stop(agent, demo_key):
    client = tevfx.AgentClient(agent)
    with pytest.raises(tevfx.AgentNoSuchKey):
        client.remove(demo_key.address)
    spend = tevfx.Spend.create(
        "secp256k1", b"pay 1", [TransferOutput(amount=1, threshold=1, addresses=[demo_key.address])],
        [demo_key.address])
    with pytest.raises(tevfx.SpendNotASigner):
        client.sign_spend(spend)
    client.add_key(demo_key)
    client.remove(demo_key.address)
    client.add_key(demo_key)
    client.lock()
    assert client.list() == []
    client.stop()
    # The agent removes its socket as it ends.
    for _ in range(500):
        if not os.path.exists(agent):
            break
        time.sleep(0.01)
    with pytest.raises(tevfx.AgentUnreachable):
        tevfx.AgentClient(agent)
