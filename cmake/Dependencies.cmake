# Every dependency comes from Debian packages (scripts/install-deps.sh); nothing is downloaded.
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
# PCL once, with every component a folder asks for: each later find_package(PCL) in a folder finds its components
# already found and returns at once. Found folder by folder, PCL's files looked for VTK again each time (1.5 s a time,
# half the configure step). PCL_LIBRARIES then holds every component: folders link theirs by name
# (PCL_<COMPONENT>_LIBRARIES).
find_package(PCL 1.13 REQUIRED COMPONENTS
  common io kdtree octree search filters features segmentation sample_consensus registration)
