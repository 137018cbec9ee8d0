# Every folder a package holds is rwxr-xr-x, whatever the umask cpack runs
# under: CMake creates the folders of its staging install with mkdir, which
# the umask trims (a umask of 077 would give a .deb whose folders only root
# can enter, one of 002 folders that a group may write to). The files keep
# the modes their install rules give them.
#
# Run by cpack once it has installed into its staging folder and before it
# packs (CPACK_PRE_BUILD_SCRIPTS, set in cmake/packaging.cmake), for every
# generator.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_DIRECTORY}
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
