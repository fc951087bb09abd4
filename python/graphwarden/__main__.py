"""``python -m graphwarden``: the same command as ``graphwarden``."""

import sys

from graphwarden.cli import main

sys.exit(main())
