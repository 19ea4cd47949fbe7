"""Fixtures of the Python package's tests."""

import pytest

from support import smooth_noise


@pytest.fixture(scope="session")
def noise():
    """A smoothed noise volume of 40 x 36 x 30 samples: an irregular surface that the
    box cuts, for the layout and block tests."""
    return smooth_noise((40, 36, 30))
