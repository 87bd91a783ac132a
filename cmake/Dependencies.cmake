# Every dependency comes from Debian packages (scripts/install-deps.sh); nothing is downloaded.
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
# PCL once, with every component a folder asks for: each later find_package(PCL) in a folder finds its components
# already found and returns at once. Found folder by folder, PCL's files looked for VTK again each time (1.5 s a time,
# half the configure step). Linking a component a target does not use costs nothing at run time: the linker keeps
# only the libraries whose symbols are used.
find_package(PCL 1.13 REQUIRED COMPONENTS
  common io kdtree octree search filters features segmentation sample_consensus registration)
