# The camera-command handler: it applies the wire format's commands to the
# shared state record, and its tests drive it against the fake camera. The
# targets are made by the core fragment; linked once the whole folder has
# been read, whatever the fragment order.
cmake_language(DEFER CALL target_link_libraries tarsio PUBLIC tarsio-wire)
cmake_language(DEFER CALL target_link_libraries tarsio_tests PRIVATE camera-interface-testing)
