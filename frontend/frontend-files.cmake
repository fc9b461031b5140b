# Where the built front end lands and which files it has. Safe to include
# from any folder, before or after frontend/ itself is configured.
#
#   Q2_FRONTEND_DIST_DIR   folder holding the built files
#   Q2_FRONTEND_URL_PATHS  request path of each file ("/index.html", ...)
#   Q2_FRONTEND_FILES      absolute path of each file, same order
#   Q2_FRONTEND_TARGET     the target that builds them ("frontend-dist")

set(Q2_FRONTEND_DIST_DIR ${CMAKE_BINARY_DIR}/frontend/dist)
set(Q2_FRONTEND_TARGET frontend-dist)
set(Q2_FRONTEND_URL_PATHS
  /index.html
  /static/js/main.js
  /static/css/main.css
  /static/media/Roboto-Light.ttf
  /static/media/Roboto-Regular.ttf
  /static/media/Roboto-Medium.ttf
  /static/media/MaterialIcons-Regular.ttf
)
set(Q2_FRONTEND_FILES "")
foreach(url IN LISTS Q2_FRONTEND_URL_PATHS)
  list(APPEND Q2_FRONTEND_FILES ${Q2_FRONTEND_DIST_DIR}${url})
endforeach()
