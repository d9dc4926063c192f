# A virtual X screen with a window manager, for the scripts that drive a real window (sourced, not run).
#   start_x_session LOG_FOLDER [SCREEN]
# starts Xvfb (1280x800x24 unless SCREEN says otherwise) and Openbox, exports DISPLAY, and sets xpid and
# wmpid for the caller's cleanup. It returns only once Openbox manages the screen; otherwise it prints
# what each program said and exits 1.
#
# Xvfb picks a free display itself and names it when it accepts connections (-displayfd), so two
# scripts started at once never share a screen. -noreset keeps the server from resetting between
# the clients that poll it. The waits are long because a loaded machine (three tests at once on two
# cores) has taken over ten seconds to bring Openbox up; they end early when a program has died.
start_x_session() {
  local log=${1:?log folder} screen=${2:-1280x800x24} number= tries
  Xvfb -displayfd 9 -screen 0 "$screen" -nolisten tcp -noreset 9>"$log/xvfb.display" >"$log/xvfb.log" 2>&1 &
  xpid=$!
  for tries in $(seq 600); do
    number=$(cat "$log/xvfb.display" 2>/dev/null || true)
    [ -n "$number" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    cat "$log/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=:$number

  # Openbox is started again if it dies before it manages the screen (it has once, under load).
  for tries in 1 2; do
    openbox --sm-disable >"$log/openbox.log" 2>&1 &
    wmpid=$!
    local waited
    for waited in $(seq 600); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
      kill -0 "$wmpid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$wmpid" 2>/dev/null && break  # alive but not managing after a minute: give up
    echo "openbox ended before it managed the screen:" >&2
    cat "$log/openbox.log" >&2
  done
  echo "openbox did not start on $DISPLAY" >&2
  echo "== xvfb.log" >&2; cat "$log/xvfb.log" >&2
  echo "== openbox.log" >&2; cat "$log/openbox.log" >&2
  exit 1
}
