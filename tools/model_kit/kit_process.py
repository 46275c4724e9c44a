"""What every model-kit script does before it builds anything."""
import os
import sys


def fix_hash_seed():
    """Re-runs the script with PYTHONHASHSEED=0 unless it already runs so:
    set and dict orders, and so the files the kit writes, are then the same
    from run to run."""
    if os.environ.get("PYTHONHASHSEED") != "0":
        os.execve(sys.executable, [sys.executable] + sys.argv,
                  dict(os.environ, PYTHONHASHSEED="0"))
