# Sourced by the test scripts. "stage NAME" ends the running stage, printing its time, and
# starts the next; "stage" alone ends the last. Times also go to $KORVEL_STAGE_LOG when set.
stage_name=""
stage_started=$SECONDS
stage() {
  if [ -n "$stage_name" ]; then
    local line
    line=$(printf '%5d s  %s' $((SECONDS - stage_started)) "$stage_name")
    printf -- '-- %s\n' "$line"
    if [ -n "${KORVEL_STAGE_LOG:-}" ]; then printf '%s\n' "$line" >>"$KORVEL_STAGE_LOG"; fi
  fi
  stage_name=${1:-}
  stage_started=$SECONDS
  if [ -n "$stage_name" ]; then printf '== %s\n' "$stage_name"; fi
}
