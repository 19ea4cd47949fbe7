# cmake -DPYTHON=<interpreter> -DSOURCE_DIR=<project> -DWORK_DIR=<folder> -DBACKEND=<host|cuda>
#       -P build_wheel.cmake
#
# The package as `pip install .` makes it: builds the wheel with scikit-build-core
# (pyproject.toml) from PYTHON's environment, without build isolation so that no network
# is needed, in WORK_DIR/build (kept, so later runs build incrementally); checks that the
# wheel holds the package alone (zemcuda/ and its metadata, none of the library's headers,
# archives or programs); installs it into a folder of its own and meshes a sphere with the
# module from there.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}/wheel" "${WORK_DIR}/site")
run("pip wheel" "${PYTHON}" -m pip wheel --no-build-isolation --no-deps --disable-pip-version-check -q
    -w "${WORK_DIR}/wheel" "-Cbuild-dir=${WORK_DIR}/build" "-Ccmake.define.ZEMCU_BACKEND=${BACKEND}" "${SOURCE_DIR}")
file(GLOB wheel "${WORK_DIR}/wheel/zemcuda-*.whl")
list(LENGTH wheel count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one wheel in ${WORK_DIR}/wheel, found '${wheel}'")
endif()
run("the wheel's contents" "${PYTHON}" -c [[
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
strays = [n for n in names if not n.startswith(("zemcuda/", "zemcuda-"))]
assert not strays, f"files outside the package: {strays}"
assert any(n.startswith("zemcuda/_zemcuda.") for n in names), "no extension module"
]] "${wheel}")
run("pip install --target" "${PYTHON}" -m pip install --no-deps --disable-pip-version-check -q
    --target "${WORK_DIR}/site" "${wheel}")
run("meshing with the installed package" "${CMAKE_COMMAND}" -E env "PYTHONPATH=${WORK_DIR}/site"
    "${PYTHON}" -c [[
import os, sys, zemcuda
assert zemcuda.__file__.startswith(os.environ["PYTHONPATH"]), zemcuda.__file__
assert zemcuda.backend == sys.argv[1], zemcuda.backend
mesh = zemcuda.mesh_field("sphere", resolution=32)
assert mesh.closed and abs(mesh.area - 8.0425) < 0.05, mesh.area
]] "${BACKEND}")
