"""The mesher's status codes as Python exceptions."""

from . import _zemcuda


def raise_for_status(status, *, bad_grid="the lattice is not usable", bad_input="bad input"):
    """Returns for mesh_ok; otherwise raises the exception that status stands for, with
    the caller's reason for the two statuses whose reason depends on the call."""
    if status == _zemcuda.mesh_ok:
        return
    if status in (_zemcuda.mesh_out_of_memory, _zemcuda.mesh_device_error):
        # Without a device the cuda runtime fails the first allocation.
        problem = _zemcuda.device_problem()
        if problem is not None:
            raise RuntimeError(f"the cuda backend has no device to mesh on: {problem}")
    if status == _zemcuda.mesh_bad_grid:
        raise ValueError(bad_grid)
    if status == _zemcuda.mesh_bad_input:
        raise ValueError(bad_input)
    if status == _zemcuda.mesh_out_of_memory:
        raise MemoryError("not enough memory for the mesh")
    if status == _zemcuda.mesh_too_large:
        raise MemoryError("the mesh would have more than 2^31 - 1 vertices or triangles")
    if status == _zemcuda.mesh_device_error:
        raise RuntimeError("a device copy or kernel of the mesher failed")
    if status == _zemcuda.mesh_cancelled:
        raise KeyboardInterrupt
    if status == _zemcuda.mesh_output_failed:
        raise OSError("the mesh's output refused a piece")
    raise RuntimeError(f"the mesher returned the unknown status {status}")
