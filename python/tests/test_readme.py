"""The README's Python example, run as written next to a copy of demo.key."""

import doctest
import shutil

from conftest import DEMO_KEY, SOURCE_DIR


def readme_example():
    text = (SOURCE_DIR / "README.md").read_text()
    start = text.index("```pycon\n", text.index("<!-- python-example -->")) + len("```pycon\n")
    return text[start : text.index("```\n", start)]


def test_the_readme_python_example(tmp_path, monkeypatch):
    shutil.copy(DEMO_KEY, tmp_path / "demo.key")
    monkeypatch.chdir(tmp_path)
    example = readme_example()
    assert "verify_transfer" in example
    test = doctest.DocTestParser().get_doctest(example, {}, "README", "README.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    result = runner.summarize(verbose=False)
    assert result.attempted > 10 and result.failed == 0
