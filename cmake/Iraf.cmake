# IRAF's host kernel and VOS archives, as one imported target `iraf::vos`.
#
# The archives are linked by full path: with -L/-l the compiler's implicit
# -lc would resolve to IRAF's own libc.a. They are not position-independent,
# so only static libraries and executables may link them. libf2c.a carries a
# `main`; anything that supplies its own main (a test main) must come earlier
# on the link line, which holds as long as this target is linked last.
set(IRAF_ROOT "/usr/lib/iraf" CACHE PATH "Root of the IRAF installation")

set(_iraf_bin "${IRAF_ROOT}/bin")
set(_iraf_host_bin "${IRAF_ROOT}/unix/bin")
foreach(_lib ${_iraf_bin}/libex.a ${_iraf_bin}/libsys.a ${_iraf_bin}/libvops.a
             ${_iraf_host_bin}/libos.a ${_iraf_bin}/liblapack.a
             ${_iraf_host_bin}/libf2c.a)
  if(NOT EXISTS "${_lib}")
    message(FATAL_ERROR "IRAF archive ${_lib} not found: run scripts/setup.sh")
  endif()
endforeach()

add_library(iraf::vos INTERFACE IMPORTED GLOBAL)
# libvops.a appears twice on purpose: liblapack.a needs d1mach_ from it.
# CMake would fold a repeated library, so the group is written as flags.
set_target_properties(iraf::vos PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${IRAF_ROOT}/include"
  INTERFACE_LINK_LIBRARIES
    "-Wl,--start-group;${_iraf_bin}/libex.a;${_iraf_bin}/libsys.a;${_iraf_bin}/libvops.a;${_iraf_host_bin}/libos.a;${_iraf_bin}/liblapack.a;-Wl,--end-group;${_iraf_host_bin}/libf2c.a;m")
